// The listing walk.
#include "listing/listing.h"

#include <string>
#include <type_traits>

#include "annotations/annotate.h"
#include "instructions/decode.h"
#include "listing/linemap.h"
#include "listing/output.h"
#include "listing/writers.h"

namespace tolvane {

namespace {

// In the default format a data item is the would-be instruction at `off`, cut
// short in front of code, in front of a label that is no inner label, in
// front of a data word, and where a control file's comment or shape begins.
// Inline in the walk, as it was while the walk had one form per format: with
// the observed forms beside it the compiler would call it.
[[gnu::always_inline]] inline std::size_t dataLength(const disassembly& d, std::size_t off, std::size_t length) {
    const image& im = d.img;
    const annotations& ann = d.ann;
    std::size_t end = off + 1;
    while (end < off + length && !isCode(im, end) && !(kindAt(im, end) != LABEL_NONE && !im.labels[end].dist) &&
           !dataWordAt(d.inf, end) && !ann.breaksBefore(end) && !ann.has(end, annotations::WORD_START))
        ++end;
    return end - off;
}

// The data words that share one item from `off` on: up to the writer's count
// per line, up to the next label, comment, shape edge or break in the addresses.
std::size_t wordCount(const disassembly& d, std::size_t off, std::size_t perLine) {
    const image& im = d.img;
    std::size_t count = 1;
    for (std::size_t p = off + 2; count < perLine && isDataWord(d, p) && im.labels[p].kind == LABEL_NONE &&
                                  !d.ann.breaksBefore(p) &&
                                  unsigned(im.labels[p].addr) == unsigned(im.labels[p - 1].addr) + 1;
         p += 2)
        ++count;
    return count;
}

template <class writer>
void walk(const disassembly& d, writer& w) {
    const image& im = d.img;
    const annotations& ann = d.ann;
    const std::size_t n = im.programSize;
    w.begin(d.opt.hfile);
    // The maps stay as they are while the listing is written: read through
    // pointers held here, not reloaded behind every call of the writer.
    const label* const labels = im.labels.data();
    const byte* const codeMark = im.codeMark.data();
    const bool comments = !ann.comments.empty();
    bool afterCode = false;  // the last item was an instruction of code
    for (std::size_t a = 0; a < n;) {
        const label& l = labels[a];
        const byte kind = l.kind;
        const bool code = codeMark[a] != 0;
        // A code item is decoded first: its extent places the comments of a
        // control file that fall inside it.
        const decoded di = code ? decode(d.tab, im, a) : decoded{};
        const std::size_t end = code ? a + di.length : a + 1;
        if (kind == LABEL_PROC || kind == LABEL_MAIN || (code && !afterCode) ||
            (!code && (kind != LABEL_NONE || afterCode)))
            w.blankLine();
        // An origin line where the address sequence breaks.
        if (a == 0 || unsigned(l.addr) != unsigned(labels[a - 1].addr) + 1) w.originLine(l.addr);
        if (kind == LABEL_PROC) w.procSeparator();
        if (comments)
            for (std::size_t o = a; o < end; ++o) {
                if (!ann.has(o, annotations::COMMENT)) continue;
                const auto [b, e] = annotations::of(ann.comments, o);
                for (auto it = b; it != e; ++it) w.commentLine(it->second);
            }
        if (kind != LABEL_NONE) {
            if (const std::string* x = ann.xrefAt(a)) w.commentLine(*x);
            w.labelLine(labelName(im, a), l.addr);
        }
        if (code) {
            w.instruction(di, l.addr);
            afterCode = true;
            a += di.length;
            // The rest of a run of code with no label, comment or break in
            // the addresses: nothing stands between its instructions.
            if (!comments)
                while (a < n && codeMark[a] && labels[a].kind == LABEL_NONE &&
                       unsigned(labels[a].addr) == unsigned(labels[a - 1].addr) + 1) {
                    const decoded next = decode(d.tab, im, a);
                    w.instruction(next, labels[a].addr);
                    a += next.length;
                }
            continue;
        }
        afterCode = false;
        if (isDataWord(d, a)) {
            const std::size_t count = wordCount(d, a, writer::WORDS_PER_LINE);
            w.dataWords(a, count, l.addr);
            a += 2 * count;
            continue;
        }
        if constexpr (writer::BYTEWISE_DATA) {
            w.dataByte(a, kind != LABEL_NONE || ann.breaksBefore(a));
            a += 1;
        } else {
            const decoded would = decode(d.tab, im, a);
            std::size_t count = dataLength(d, a, would.length);
            // With --infer the listing ends where the program does.
            if (d.opt.infer && count > n - a) count = n - a;
            w.data(would, count, l.addr);
            a += count;
        }
    }
    // The byte behind a ZShell program is the shell's checksum of it, which
    // the last instruction would have taken: it is no part of the program
    // (a rebuild writes it again), so the listing shows it in a comment.
    if (d.opt.infer && d.inf.cutAtEnd && !d.opt.reloc) {
        std::string note = ".DB ";
        const byte c = im.program().at(n);
        note += std::to_string(unsigned(c));
        note += " is the shell's checksum byte behind the program, which the rebuild writes";
        w.closingComment(note);
    }
    // With --infer, a word that points just past the last byte names the end.
    if (d.opt.infer && d.inf.endLabel) {
        w.blankLine();
        w.labelLine(END_LABEL, d.inf.endAddress);
    }
    w.end();
}

}  // namespace

namespace {

// The text context of the listing: the table's lines spelled once for it.
textContext contextOf(const disassembly& d, const spelledForms& forms) {
    return textContext{d.img, d.sym, d.opt.symbolspan, d.opt.lowercase, d.opt.infer ? &d.inf : nullptr, &d.ann,
                       d.opt.reloc, &forms};
}

// The walk over the writer of the chosen format, or over its observed form
// (linemap.h) where the calls are noted.
template <template <class> class wrap>
void walkFormat(const disassembly& d, outBuffer& out, const textContext& text, std::vector<writerCall>* calls,
                const listingText* written) {
    if (d.opt.final) {
        wrap<finalWriter> w(out, text, d.opt.labeladdr, d.ann);
        if constexpr (!std::is_same_v<wrap<finalWriter>, finalWriter>) w.observe(*calls, *written, d.img);
        walk(d, w);
    } else {
        wrap<defaultWriter> w(out, text, d.opt.labeladdr, d.ann);
        if constexpr (!std::is_same_v<wrap<defaultWriter>, defaultWriter>) w.observe(*calls, *written, d.img);
        walk(d, w);
    }
}

template <class W>
using plain = W;

}  // namespace

void writeListing(const disassembly& d, std::ostream& os) {
    outBuffer out(os);
    const spelledForms forms = spellForms(d.tab, d.opt.lowercase);
    walkFormat<plain>(d, out, contextOf(d, forms), nullptr, nullptr);
    out.flush();
}

std::vector<mappedLine> writeListingMapped(const disassembly& d, std::ostream& os) {
    // The listing is kept whole, then read against the writer's calls.
    listingText written;
    std::vector<writerCall> calls;
    {
        std::ostream into(&written);
        outBuffer out(into);
        const spelledForms forms = spellForms(d.tab, d.opt.lowercase);
        walkFormat<observedWriter>(d, out, contextOf(d, forms), &calls, &written);
        out.flush();
    }
    os.write(written.text.data(), std::streamsize(written.text.size()));
    return mapLines(written.text, calls);
}

}  // namespace tolvane
