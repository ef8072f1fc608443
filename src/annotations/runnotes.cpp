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
    const std::vector<traceFact>& changes = t.changes;
    constexpr word NONE = 0xFFFF;  // no program offset reaches it
    // The item that holds each changed byte (an instruction, a data word,
    // or the byte alone), by its first and its last byte: the instructions
    // in one walk beside the changes, both ascending.
    std::vector<word> first(changes.size(), NONE), last(changes.size(), NONE);
    std::size_t c = 0;
    walkCode(d, [&](const decoded& s, bool) {
        while (c < changes.size() && changes[c].at < s.offset) ++c;
        for (; c < changes.size() && changes[c].at < s.offset + s.length; ++c) {
            first[c] = word(s.offset);
            last[c] = word(std::min<std::size_t>(s.offset + s.length, n) - 1);
        }
    });
    for (std::size_t k = 0; k < changes.size(); ++k) {
        const std::size_t at = changes[k].at;
        if (first[k] != NONE || at >= n) continue;
        const bool second = at > 0 && !isCode(im, at - 1) && isDataWord(d, at - 1);
        first[k] = word(second ? at - 1 : at);
        last[k] = word(!second && isDataWord(d, at) ? at + 1 : at);
    }
    // The writers, each named by the nearest label at or before it, found
    // in one pass over the offsets.
    std::vector<word> writers;
    for (const traceFact& f : changes)
        if (f.with < n) writers.push_back(f.with);
    std::sort(writers.begin(), writers.end());
    writers.erase(std::unique(writers.begin(), writers.end()), writers.end());
    std::vector<std::string> names(writers.size());
    for (std::size_t w = 0, k = 0, label = NONE; w < writers.size(); ++w) {
        for (; k <= writers[w]; ++k)
            if (im.labels[k].kind != LABEL_NONE && !im.labels[k].dist) label = k;
        if (label == NONE) {
            names[w] = hexText(im.labels[writers[w]].addr, 4, "$");
            continue;
        }
        names[w] = labelName(im, label);
        if (writers[w] > label) {
            names[w] += '+';
            names[w] += std::to_string(writers[w] - label);
        }
    }
    const auto nameOf = [&](word w) -> const std::string& {
        return names[std::size_t(std::lower_bound(writers.begin(), writers.end(), w) - writers.begin())];
    };
    // The changes come by byte; the bytes of one item are neighbours.
    std::vector<annotations::text> added;
    std::vector<word> by;
    for (std::size_t k = 0; k < changes.size();) {
        if (first[k] == NONE) break;  // behind the program part
        const word item = first[k], end = last[k];
        by.clear();
        for (; k < changes.size() && first[k] == item; ++k)
            if (changes[k].with < n) by.push_back(changes[k].with);
        std::sort(by.begin(), by.end());
        by.erase(std::unique(by.begin(), by.end()), by.end());
        if (by.empty()) continue;
        std::string text = "changed at run time by ";
        for (std::size_t w = 0; w < by.size(); ++w) {
            if (w) text += ", ";
            text += nameOf(by[w]);
        }
        // On the item's last byte: the notes of its other bytes come first.
        added.emplace_back(std::uint32_t(end), std::move(text));
    }
    if (added.empty()) return;
    annotations& ann = d.ann;
    if (ann.marks.empty()) ann.marks.assign(im.labels.size(), 0);
    // One note an offset: a control file's note there is followed by this one.
    std::vector<annotations::text> notes;
    notes.reserve(ann.notes.size() + added.size());
    std::size_t a = 0;
    for (const annotations::text& note : added) ann.marks[note.first] |= annotations::NOTE;
    for (annotations::text& note : ann.notes) {
        for (; a < added.size() && added[a].first < note.first; ++a) notes.push_back(std::move(added[a]));
        notes.push_back(std::move(note));
        if (a < added.size() && added[a].first == notes.back().first) {
            notes.back().second += "; ";
            notes.back().second += added[a++].second;
        }
    }
    for (; a < added.size(); ++a) notes.push_back(std::move(added[a]));
    ann.notes = std::move(notes);
}

}  // namespace tolvane
