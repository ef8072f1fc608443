// The solver of the offset flow: the list of traced instructions, the walk
// over them, the summaries of the procedures and the states at jump targets.
#include "analysis/flowsolver.h"

#include <algorithm>

#include "analysis/codewalk.h"
#include "instructions/decode.h"

namespace tolvane::flow {

namespace {

// Rounds of the flow: each round after the first runs because a procedure
// summary or the state at a backward jump target grew. A chain deeper than
// this leaves its innermost offsets written as numbers.
constexpr int MAX_ROUNDS = 16;
// States kept at jump targets; beyond this a jump passes nothing on (the
// target starts from unknowns, as code behind a return does).
constexpr std::size_t MAX_PENDING = 1024;

}  // namespace

offsetSolver::offsetSolver(disassembly& dis)
    : d(dis), im(dis.img), n(dis.img.programSize), endAddress(word(addrAt(dis.img, long(n) - 1) + 1)) {}

void offsetSolver::solve(codeVisitor* also) {
    build(also);
    if (!loadsBase && !jumpsComputed && !handsCode) return;
    tables.assign(n + 1, 0);
    // Without the base only computed jumps are looked for, in one round.
    // Without the base, another round only when a procedure turned out to
    // hand an entry register on as code, or a loop's join found a pointer
    // stepped by a record's size (a keyed table searched, for a computed
    // jump through it).
    for (int round = 0; round < (loadsBase || handsCode || jumpsComputed ? MAX_ROUNDS : 1); ++round) {
        changed = codeGrew = false;
        looped.clear();
        searched.clear();
        walk();
        bool stepped = false;  // a word read through a pointer that a loop steps was jumped to
        for (word s : searched) stepped = stepped || std::find(looped.begin(), looped.end(), s) != looped.end();
        if (!changed || (!loadsBase && !codeGrew && !stepped)) break;
    }
    // Every program offset found names its target.
    if (marked)
        for (std::size_t p = 0; p < n; ++p)
            if (d.inf.offsetOperand[p]) raiseLabel(im, wordAtOffset(p), LABEL_REF);
}

// ---- building the instruction list ----

void offsetSolver::build(codeVisitor* also) {
    bool patches = false;  // a store into a word of the program
    ops.reserve(n / 2 + 16);
    bool pushed = false;  // a PUSH in this run
    // Each table line is classified when an instruction first uses it.
    classes.assign(d.tab.instructions.size(), opClass{K_UNCLASSIFIED, 0, 0});
    walkCode(d, [&](const decoded& s, bool newRun) {
        if (newRun) pushed = false;
        flowOp op;
        op.off = word(s.offset);
        op.flags = newRun ? F_NEWRUN : 0;
        auto targetAt = [&](word addr) {
            if (const long o = findOffset(im, addr); o >= 0) {
                op.target = word(o);
                op.flags |= F_TARGET;
            }
        };
        const bool relocatedOperand = s.operandBytes == 2 && s.relocated && !s.shell;
        if (!s.inst) {
            op.kind = K_FORGET;
        } else if (s.shell) {
            op.kind = s.shell->form == inlineForm::TARGET_WORD ? K_SHELL : K_SHELLROM;
            if (op.kind == K_SHELL) {
                if (switchedCallAt(d.inf, s.offset))
                    op.flags |= F_SWITCHED;
                else
                    targetAt(s.target);
                if (s.targetKind == LABEL_PROC) op.flags |= F_CALLFORM;
            }
        } else {
            opClass& c = classes[std::size_t(s.inst - d.tab.instructions.data())];
            if (c.kind == K_UNCLASSIFIED) c = classify(*s.inst);
            op.kind = c.kind;
            op.a = c.a;
            op.b = c.b;
            switch (c.kind) {
            case K_LDIMM:
                // A word that runs past the last byte is no offset.
                if (s.offset + s.operandAt + 1 < n)
                    op.b = s.operandAt;
                else
                    op.kind = K_SETPAIR;
                break;
            case K_LDMEM:
            case K_STMEM:
                if (s.operandBytes == 2 && s.operand == im.plat->programAddress)
                    op.flags |= F_BASE;
                else if (s.operandBytes == 2 && !s.relocated && findOffset(im, s.operand) < 0)
                    op.target = s.operand;  // a variable in RAM
                else if (c.kind == K_STMEM && s.operandBytes == 2 && relocatedOperand)
                    if (const long o = findOffset(im, s.operand); o > 0) {
                        op.target = word(o);  // a word of the program: an operand patched at run time?
                        op.a = 1;
                        patches = true;
                    }
                break;
            case K_CALL:
                if (relocatedOperand)
                    targetAt(s.operand);
                else if (s.operandBytes == 2 && s.operand == im.plat->loadWordAtHL)
                    op.flags |= F_LOADHL;
                else if (s.operandBytes == 2)
                    for (const codeArgument& c : im.plat->codeArguments)
                        if (c.entry == s.operand && pairNamed(c.pair) >= 0) {
                            op.a = byte(pairNamed(c.pair) + 1);
                            handsCode = true;
                        }
                break;
            case K_JUMP:
                if (relocatedOperand) targetAt(s.operand);
                break;
            case K_REL:
                targetAt(s.target);
                break;
            case K_HALF:
                if (c.b == SRC_MEM_IX || c.b == SRC_MEM_IY) op.target = word(s.operand & 0xFF);
                break;
            default:
                break;
            }
            // Every relocated operand of an instruction names its target.
            if (relocatedOperand && s.cls != CLASS_ZIX && s.cls != CLASS_ZBIT && s.cls != CLASS_R1) {
                raiseLabel(im, s.operand, LABEL_REF);
                if (s.operand == endAddress) markEnd();
            }
        }
        if (also) {
            // JP (rr) with a register the flow does not follow (JP (SP)
            // is none) still leaves through a computed address.
            const bool jpInd = s.inst && !s.shell && (s.inst->traits & INST_JP) && s.inst->args[0] == '(';
            const codeRole role = op.kind == K_PUSH  ? codeRole::push
                                  : op.kind == K_POP ? codeRole::pop
                                  : op.kind == K_RET ? codeRole::ret
                                  : jpInd            ? codeRole::computedJump
                                                     : codeRole::other;
            also->visit(s, newRun, role);
        }
        loadsBase = loadsBase || (op.kind == K_LDMEM && (op.flags & F_BASE));
        jumpsComputed = jumpsComputed || op.kind == K_JPIND || (op.kind == K_RET && pushed);
        pushed = pushed || op.kind == K_PUSH;
        ops.push_back(op);
    });
    // Targets become instruction indexes; call targets are entries.
    for (flowOp& op : ops) {
        if (patches && op.kind == K_STMEM && op.a == 1) {
            // A store over the word operand of a CALL or JP puts a routine's
            // address there: its value is code (`ld (&call+1),hl` in front of
            // `call 0`).
            const long k = indexOf(std::size_t(op.target) - 1);
            const bool patchesCall = k >= 0 &&
                                     (ops[std::size_t(k)].kind == K_CALL || ops[std::size_t(k)].kind == K_JUMP) &&
                                     decode(d.tab, im, ops[std::size_t(k)].off).operandAt == 1;
            op.a = patchesCall ? 1 : 0;
            op.target = NONE;
            handsCode = handsCode || patchesCall;
        }
        if (!(op.flags & F_TARGET)) continue;
        const long k = indexOf(op.target);
        op.target = k >= 0 ? word(k) : NONE;
        if (k >= 0 && (op.kind == K_CALL || op.kind == K_SHELL)) ops[std::size_t(k)].flags |= F_ENTRY;
    }
    for (std::size_t k = 0; k < ops.size(); ++k)
        if (ops[k].flags & F_ENTRY) entries.push_back(word(k));
    if (!entries.empty()) {
        entryNo.assign(ops.size(), 0);
        for (std::size_t k = 0; k < entries.size(); ++k) entryNo[entries[k]] = word(k);
    }
    summaries.resize(entries.size());
}

// Index of the instruction that starts at `off`, or -1.
long offsetSolver::indexOf(std::size_t off) const {
    const auto it = std::lower_bound(ops.begin(), ops.end(), off, [](const flowOp& o, std::size_t v) { return o.off < v; });
    return it != ops.end() && it->off == off ? long(it - ops.begin()) : -1;
}

void offsetSolver::markEnd() {
    d.inf.endLabel = true;
    d.inf.endAddress = endAddress;
}

void offsetSolver::addedToBase(const flowState& st, byte params) {
    summary* s = params ? summaryOf(st.proc) : nullptr;
    if (!s || (s->toBase | params) == s->toBase) return;
    s->toBase = byte(s->toBase | params);
    changed = true;
}

void offsetSolver::addedTogether(const flowState& st, byte a, byte b) {
    summary* s = a && b && loadsBase ? summaryOf(st.proc) : nullptr;
    if (!s) return;
    for (int p = 0; p < PAIRS; ++p)
        for (int q = 0; q < PAIRS; ++q) {
            if (p == q || !(a & (1u << p)) || !(b & (1u << q))) continue;
            if (s->with[std::size_t(p)] & (1u << q)) continue;
            s->with[std::size_t(p)] = byte(s->with[std::size_t(p)] | (1u << q));
            s->with[std::size_t(q)] = byte(s->with[std::size_t(q)] | (1u << p));
            changed = true;
        }
}

// The shape of the table at `t` that the word `e` was read from: the field
// and the record's size of the last round's read (the settled one).
void offsetSolver::shapeOf(word t, const val& e) {
    if (!e.disp && !e.stride) {
        shapes.erase(t);
        return;
    }
    shapes[t] = tableShape{e.disp, e.stride};
}

// `v` is added to the base: its constants are offsets, or, for a word
// read from a table, the table holds offsets.
void offsetSolver::offsetsOf(const val& v) {
    for (byte k = 0; k < v.sites; ++k) {
        const word s = v.site[k];
        if (v.elem) {
            if (const long t = tableAt(s); t >= 0) {
                tables[std::size_t(t)] |= 1;
                tabled = true;
                shapeOf(word(t), v);
            }
        } else if (!relocated(s)) {
            d.inf.offsetOperand[s] = 1;
            marked = true;
            if (wordAtOffset(s) == endAddress) markEnd();
        }
    }
}

void offsetSolver::meet(const flowState& st, const val& a, const val& b) {
    // What meets a sum that holds an offset already is a distance.
    if (a.base && !a.off) {
        offsetsOf(b);
        addedToBase(st, b.params);
    }
    if (b.base && !b.off) {
        offsetsOf(a);
        addedToBase(st, a.params);
    }
    addedTogether(st, a.params, b.params);
}

// The word that a pointer value points at, read from memory: a table's
// element, when the pointer holds a program address (a relocated
// constant) or an offset with the base.
val offsetSolver::elementOf(const val& p) const {
    if (!p.sites || p.elem || p.stride == 1) return {};
    if (!p.base && !p.off && !p.params && copyAt(p)) {
        // A pointer into a copy of the program's bytes: the word is the
        // program's, at the same place in the table copied.
        val e = copies.at(wordAtOffset(p.site[0]));
        e.elem = 1;
        e.disp = p.disp;
        e.stride = p.stride;
        e.base = 0;
        return e;
    }
    for (byte k = 0; k < p.sites; ++k)
        if (relocated(p.site[k]) != (p.base == 0)) return {};
    val e;
    e.site = p.site;
    e.sites = p.sites;
    e.elem = 1;
    e.disp = p.disp;  // the field and the record's size
    e.stride = p.stride;
    return e;
}

// Control leaves through a computed jump to the value `v`.
void offsetSolver::computedJump(const val& v) {
    for (byte k = 0; k < v.sites; ++k) {
        const word s = v.site[k];
        if (v.elem) {
            if (v.base) {
                if (const long t = tableAt(s); t >= 0) {
                    tables[std::size_t(t)] |= 3;
                    tabled = true;
                    shapeOf(word(t), v);
                }
            } else if (!v.stride && relocated(s) && searched.size() < MAX_LOOPED) {
                searched.push_back(s);  // a loop may step its pointer: another round shows
            } else if (v.stride > 1 && relocated(s)) {
                // A record's relocated word jumped to (a keyed table of
                // handler addresses): the words at the field are code's.
                if (const long t = tableAt(s); t >= 0) {
                    tables[std::size_t(t)] |= 4;
                    tabled = true;
                    shapeOf(word(t), v);
                }
            }
        } else if ((v.base != 0) != relocated(s)) {
            if (const long t = tableAt(s); t >= 0) vectors.push_back(word(t));
        }
    }
}

// A routine's address handed to the shell, which calls it later: a
// relocated constant in a Usgard program, an offset with the base in a
// ZShell one. Its target is code.
void offsetSolver::codeHanded(const flowState& st, const val& v) {
    // An entry register handed on: the callers' values are code.
    if (summary* s = v.params ? summaryOf(st.proc) : nullptr; s && (s->toCode | v.params) != s->toCode) {
        s->toCode = byte(s->toCode | v.params);
        changed = codeGrew = true;
    }
    if (v.elem) return;
    for (byte k = 0; k < v.sites; ++k)
        if ((v.base != 0) != relocated(v.site[k]))
            if (const long t = tableAt(v.site[k]); t >= 0) handed.push_back(word(t));
}

// A RAM word holds what any store put there: a constant kept in a
// variable and later added to the base is an offset, and what was added to
// an offset before it was stored is a distance.
void offsetSolver::storeCell(word addr, const val& v) {
    val w = v;
    w.params = 0;  // entry registers mean nothing outside their procedure
    cell& c = cells[addr];
    const val joined = join(c.v, w);
    if (joined == c.v) return;
    c.v = joined;
    if (c.loaded) changed = true;
}

val offsetSolver::loadCell(word addr) {
    const auto it = cells.find(addr);
    if (it == cells.end()) {
        cells[addr].loaded = true;
        return {};
    }
    it->second.loaded = true;
    return it->second.v;
}

// LDIR from a pointer into the program (a relocated constant, or the base
// plus an offset) to a constant address in RAM: the RAM there holds the
// program's bytes, and a word read through a pointer to it (moved by a
// record's size in a loop) is the word of the program's table.
void offsetSolver::copied(const val& to, const val& from) {
    if (to.sites != 1 || to.base || to.elem || to.off || to.params) return;
    const word at = wordAtOffset(to.site[0]);
    if (at < im.plat->ramStart || !from.sites || from.elem || from.disp || from.stride) return;
    for (byte k = 0; k < from.sites; ++k)
        if (relocated(from.site[k]) != (from.base == 0)) return;
    val v;
    v.site = from.site;
    v.sites = from.sites;
    v.base = from.base;
    const auto [it, added] = copies.emplace(at, v);
    if (added) {
        changed = true;
        return;
    }
    const val joined = join(it->second, v);
    if (joined == it->second) return;
    it->second = joined;
    changed = true;
}

bool offsetSolver::copyAt(const val& v) const {
    return !copies.empty() && v.sites == 1 && copies.count(wordAtOffset(v.site[0]));
}

// Control passes to the entry at instruction `k`.
void offsetSolver::passTo(const flowState& st, word k) {
    if (!(ops[k].flags & F_ENTRY)) return;
    const summary s = summaryAt(k);
    if (!s.toBase && !s.toCode && !s.with[0] && !s.with[1] && !s.with[2] && !s.with[3]) return;
    val base;
    base.base = 1;
    for (int p = 0; p < PAIRS; ++p) {
        if (s.toCode & (1u << p)) codeHanded(st, st.pair[std::size_t(p)]);
        if (s.toBase & (1u << p)) meet(st, base, st.pair[std::size_t(p)]);
        for (int q = p + 1; q < PAIRS; ++q)
            if (s.with[std::size_t(p)] & (1u << q)) meet(st, st.pair[std::size_t(p)], st.pair[std::size_t(q)]);
    }
}

// A jump to instruction `k` passes the state on.
void offsetSolver::jumpTo(const flowState& st, word k) {
    if (ops[k].flags & F_ENTRY) {
        passTo(st, k);
        return;
    }
    if (!(ops[k].flags & F_PENDING)) {
        if (!st.worthKeeping() || pool.size() >= MAX_PENDING) return;
        ops[k].flags |= F_PENDING;
        pending.emplace(k, std::uint32_t(pool.size()));
        pool.push_back(st);
        pool.back().joinFrom(st);  // drops the half-register state
        if (walked(k)) {
            changed = true;
            // A loop's back edge with a pointer: its join may find a
            // record's size in the next round.
            for (const val& v : st.pair)
                if (v.sites && !v.elem && v.stride != 1 && looped.size() < MAX_LOOPED) looped.push_back(v.site[0]);
        }
        return;
    }
    flowState& there = pool[pending.find(k)->second];
    if (!walked(k)) {
        there.joinFrom(st);
        return;
    }
    const flowState before = there;
    there.joinFrom(st);
    if (there == before) return;
    changed = true;
    for (const val& v : st.pair)
        if (v.sites && !v.elem && v.stride != 1 && looped.size() < MAX_LOOPED) looped.push_back(v.site[0]);
}

std::size_t offsetSolver::segmentOf(word k) const {
    return std::size_t(std::upper_bound(segments.begin(), segments.end(), k) - segments.begin()) - 1;
}

// Whether this round has walked instruction `k` already.
bool offsetSolver::walked(word k) const {
    const std::size_t s = segmentOf(k);
    return s > segment || (s == segment && k <= at);
}

void offsetSolver::walk() {
    if (segments.empty()) {
        segments.push_back(0);
        for (word e : entries)
            if (e) segments.push_back(e);
    }
    for (segment = segments.size(); segment-- > 0;) {
        const std::size_t end = segment + 1 < segments.size() ? segments[segment + 1] : ops.size();
        flowState st;
        for (at = segments[segment]; at < end; ++at) {
            const flowOp& op = ops[at];
            const bool newRun = op.flags & F_NEWRUN;
            if (op.flags & F_ENTRY) {
                st.enter(long(entryNumber(word(at))));
            } else if (op.flags & F_PENDING) {
                const flowState& there = pool[pending.find(word(at))->second];
                if (newRun)
                    st = there;
                else
                    st.joinFrom(there);
            } else if (newRun) {
                st.forget();
            }
            applyEffect(st, op, *this);
        }
        // Falling into an entry passes the registers on, as a jump would.
        if (end < ops.size() && !(ops[end].flags & F_NEWRUN)) passTo(st, word(end));
    }
}
}  // namespace tolvane::flow
