// The runs' notes and warnings.
#include "annotations/runnotes.h"

#include <algorithm>

#include "analysis/codewalk.h"
#include "annotations/annotate.h"
#include "base/format.h"

namespace tolvane {

void warnOverruledDeclarations(const disassembly& d, const control* ctl, std::ostream& warn) {
    const image& im = d.img;
    for (const overruledRun& o : d.ev.overruled) {
        const std::string what = hex4(im.labels[o.executed].addr) + " is declared data, but a run executed it";
        // The line that declared it: the last one in the file at that offset.
        const controlLine* line = nullptr;
        if (ctl)
            for (auto it = ctl->lines.rbegin(); it != ctl->lines.rend() && !line; ++it)
                if ((it->what == directive::data || isShape(it->what)) && findOffset(im, it->addr) == long(o.declared))
                    line = &*it;
        if (line) {
            warn << "tolvane: warning: " << ctl->file << ":" << line->line << ": " << what << "\n";
            continue;
        }
        warn << "tolvane: warning: option -d" << hex4(im.labels[o.declared].addr) << ": " << what << "\n";
    }
}

void noteRunTimeChanges(disassembly& d) {
    const runTrace& t = d.trace;
    if (t.changes.empty()) return;
    image& im = d.img;
    const std::size_t n = im.programSize;
    // The item that holds each byte (an instruction, a data word, or the
    // byte alone), by its first byte, and the last byte of each item.
    std::vector<word> item(n), last(n);
    for (std::size_t k = 0; k < n; ++k) item[k] = last[k] = word(k);
    walkCode(d, [&](const decoded& s, bool) {
        for (std::size_t k = s.offset + 1; k < s.offset + s.length && k < n; ++k) item[k] = word(s.offset);
        last[s.offset] = word(std::min(s.offset + s.length, n) - 1);
    });
    for (std::size_t k = 0; k + 1 < n; ++k)
        if (!isCode(im, k) && isDataWord(d, k)) {
            item[k + 1] = word(k);
            last[k] = word(k + 1);
        }
    // The nearest label at or before each offset, or none.
    std::vector<std::uint32_t> lastLabel(n, std::uint32_t(-1));
    for (std::size_t k = 0, last = std::size_t(-1); k < n; ++k) {
        if (im.labels[k].kind != LABEL_NONE && !im.labels[k].dist) last = k;
        lastLabel[k] = std::uint32_t(last);
    }
    const auto place = [&](std::size_t off) {
        const std::uint32_t l = lastLabel[off];
        if (l == std::uint32_t(-1)) return hexText(im.labels[off].addr, 4, "$");
        std::string s(labelName(im, l));
        if (off > l) {
            s += '+';
            s += std::to_string(off - l);
        }
        return s;
    };
    // The changes come by byte; the bytes of one item are neighbours.
    std::vector<annotations::text> added;
    for (std::size_t k = 0; k < t.changes.size();) {
        if (t.changes[k].at >= n) break;
        const word at = item[t.changes[k].at];
        std::vector<word> writers;
        for (; k < t.changes.size() && t.changes[k].at < n && item[t.changes[k].at] == at; ++k)
            if (t.changes[k].with < n) writers.push_back(t.changes[k].with);
        std::sort(writers.begin(), writers.end());
        writers.erase(std::unique(writers.begin(), writers.end()), writers.end());
        if (writers.empty()) continue;
        std::string text = "changed at run time by ";
        for (std::size_t w = 0; w < writers.size(); ++w) {
            if (w) text += ", ";
            text += place(writers[w]);
        }
        // On the item's last byte: the notes of its other bytes come first.
        added.emplace_back(last[at], std::move(text));
    }
    if (added.empty()) return;
    annotations& ann = d.ann;
    if (ann.marks.empty()) ann.marks.assign(im.labels.size(), 0);
    // One note an offset: a control file's note there is followed by this one.
    std::vector<annotations::text> notes;
    notes.reserve(ann.notes.size() + added.size());
    std::size_t a = 0;
    for (const annotations::text& note : ann.notes) {
        for (; a < added.size() && added[a].first < note.first; ++a) notes.push_back(added[a]);
        notes.push_back(note);
        if (a < added.size() && added[a].first == note.first) notes.back().second += "; " + added[a++].second;
    }
    for (; a < added.size(); ++a) notes.push_back(added[a]);
    for (const annotations::text& note : added) ann.marks[note.first] |= annotations::NOTE;
    ann.notes = std::move(notes);
}

}  // namespace tolvane
