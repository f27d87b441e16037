#include "inflate/block_codes.h"

#include "archive/archive_input.h"
#include "inflate/bit_input.h"
#include "inflate/output_window.h"
#include "platform/win.h"

// What a lookup in a code without symbols finds.
static const TableEntry NoCode[1] = {{OpInvalid, 0, 0, nullptr}};

// Working copies of BitBuffer, BitCount and WindowPos.
struct Working {
    u32 bits, count, pos;
};

enum StepResult : i32 { StepEnded = CodesEnded, StepInvalid = CodesInvalid, StepGoOn, StepRanOut };

struct Code {
    const TableEntry* root;
    u32 width;
};

static Code LookupOf(const BuiltCode& built) {
    return built.Root ? Code{built.Root, built.Width} : Code{NoCode, 0};
}

// ---------------------------------------------------------------------------
// Byte-at-a-time decoding: every bit request goes through NeedBits.

// True when the codes taken so far, plus `pending` bits, reach past the end
// of the data (bits fetched there read as 1 and are the last 8*BytesPastEnd).
static bool PastEnd(const Working& s, u32 pending) { return RanPastEnd(s.count - pending); }

// One lookup; an invalid entry is returned with its bits left in the buffer.
static const TableEntry* Lookup(Code code, Working& s) {
    NeedBits(code.width, s.bits, s.count);
    const TableEntry* e = &code.root[s.bits & BitMask[code.width]];
    while (e->Op > OpLiteral) {
        if (e->Op == OpInvalid) return e;
        DropBits(e->Bits, s.bits, s.count);
        u32 j = e->Op - OpLiteral;
        NeedBits(j, s.bits, s.count);
        e = &e->Link[s.bits & BitMask[j]];
    }
    DropBits(e->Bits, s.bits, s.count);
    return e;
}

static void PutByte(Working& s, u8 byte) {
    OutputWindow[s.pos] = byte;
    if (++s.pos == WindowSize) {
        FlushFullWindow();
        s.pos = 0;
    }
}

// One byte at a time, so that a distance shorter than the length repeats what
// this copy has just written. A distance back past the entry's first byte is
// damage (RFC 1951 3.2): zlib stops there, and so does the entry, marked
// damaged (false). The bytes before the window position were all written
// out, unless a write fell short, which has damaged the entry already.
static bool CopyMatchSlowly(Working& s, u32 distance, u32 length) {
    if (distance > s.pos + OutputWritten) {
        EntryDamaged = true;
        return false;
    }
    while (length--) PutByte(s, OutputWindow[static_cast<i32>(s.pos) - static_cast<i32>(distance)]);
    return true;
}

// Decodes one code with its extra bits and distance, and writes its output,
// unless it is invalid or takes bits past the end of the data.
static i32 DecodeOneCode(Code lit, Code dist, Working& s) {
    const TableEntry* e = Lookup(lit, s);
    if (e->Op == OpInvalid) return PastEnd(s, e->Bits) ? StepRanOut : StepInvalid;
    if (PastEnd(s, 0)) return StepRanOut;
    if (e->Op == OpLiteral) {
        PutByte(s, static_cast<u8>(e->Value));
        return StepGoOn;
    }
    if (e->Op == OpEndOfBlock) return StepEnded;
    u32 length = e->Value + ReadBits(e->Op, s.bits, s.count);
    e = Lookup(dist, s);
    if (e->Op == OpInvalid) return PastEnd(s, e->Bits) ? StepRanOut : StepInvalid;
    u32 distance = e->Value + ReadBits(e->Op, s.bits, s.count);
    if (PastEnd(s, 0) || !CopyMatchSlowly(s, distance, length)) return StepRanOut;
    return StepGoOn;
}

// ---------------------------------------------------------------------------
// Fast loop: runs while at least 8 bytes of the input chunk are left. It keeps
// 56 or more bits in a 64-bit buffer, enough for a whole length/distance pair
// (15 + 5 + 15 + 13 bits), and loads them eight bytes at a time.
//
// It must leave the input exactly where the byte-at-a-time decoder would have:
// that decoder fetches a byte only when a request needs it, and a failed block
// resumes with the bytes after the last one fetched. So the loop counts the
// bytes it has taken beyond that point (`ahead`): each table lookup of n bits
// with `held` bits in the buffer lets it keep at most (held - n) / 8 of them;
// an extra-bit field never asks beyond what the code then takes, so it needs
// no count. At the exit the surplus goes back to the input buffer.
//
// Tried and not kept: decoding further codes without a reload while 48 bits
// remain gained nothing measurable; the reload costs a handful of operations.

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the bit buffer takes eight stream bytes in one load");

static u64 Load64(const u8* p) {
    u64 v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

static void Store64(u8* p, u64 v) { __builtin_memcpy(p, &v, sizeof v); }

// Copies a match whose destination ends at least 8 bytes before the end of
// the window; may write up to 7 bytes past it.
static void CopyMatchFast(u8* to, u32 distance, u32 length) {
    const u8* from = to - distance;
    u8* end = to + length;
    if (distance >= 8) {
        // Each word read lies wholly before the word written.
        do {
            Store64(to, Load64(from));
            to += 8;
            from += 8;
        } while (to < end);
    } else if (distance == 1) {
        u64 run = 0x0101010101010101ull * *from;
        do {
            Store64(to, run);
            to += 8;
        } while (to < end);
    } else {
        do *to++ = *from++;
        while (to < end);
    }
}

static i32 DecodeFast(Code lit, Code dist, Working& s) {
    if (InputFill < InputPos + 8u) return StepGoOn;
    const u8* const start = InputBuffer + InputPos;
    const u8* const last = InputBuffer + InputFill - 8;  // last place an 8-byte load may start
    const u8* in = start;
    u64 bits = s.bits;
    u32 held = s.count;
    u32 ahead = 0;
    u8* window = OutputWindow;
    u32 pos = s.pos;
    u32 before = OutputWritten;  // bytes of the entry in earlier windows: a match may reach that far back
    const u32 litMask = BitMask[lit.width], distMask = BitMask[dist.width];
    i32 result = StepGoOn;
    const TableEntry* e;
#define TAKE(n) (bits >>= (n), held -= (n))
#define ASKED(n) (ahead = (held - (n)) >> 3 < ahead ? (held - (n)) >> 3 : ahead)
    do {
        bits |= Load64(in) << held;
        u32 loaded = (63 - held) >> 3;
        in += loaded;
        ahead += loaded;
        held |= 56;

        e = &lit.root[bits & litMask];
        ASKED(lit.width);
        while (e->Op > OpLiteral) {
            if (e->Op == OpInvalid) goto invalid;
            TAKE(e->Bits);
            u32 j = e->Op - OpLiteral;
            ASKED(j);
            e = &e->Link[bits & BitMask[j]];
        }
        TAKE(e->Bits);
        if (e->Op == OpLiteral) {
            window[pos] = static_cast<u8>(e->Value);
            if (++pos == WindowSize) {
                FlushFullWindow();
                window = OutputWindow;
                pos = 0;
                before = OutputWritten;
            }
            continue;
        }
        if (e->Op == OpEndOfBlock) {
            result = StepEnded;
            break;
        }
        {
            u32 length = e->Value + (static_cast<u32>(bits) & BitMask[e->Op]);
            TAKE(e->Op);
            e = &dist.root[bits & distMask];
            ASKED(dist.width);
            while (e->Op > OpLiteral) {
                if (e->Op == OpInvalid) goto invalid;
                TAKE(e->Bits);
                u32 j = e->Op - OpLiteral;
                ASKED(j);
                e = &e->Link[bits & BitMask[j]];
            }
            TAKE(e->Bits);
            u32 distance = e->Value + (static_cast<u32>(bits) & BitMask[e->Op]);
            TAKE(e->Op);
            // The source may lie in the window below (a distance never
            // exceeds WindowSize), but never before the entry's first byte:
            // such a match goes the slow way, which marks the damage.
            if (distance <= pos + before && pos + length <= WindowSize - 8) {
                CopyMatchFast(window + pos, distance, length);
                pos += length;
            } else {
                s.pos = pos;
                if (!CopyMatchSlowly(s, distance, length)) {
                    result = StepRanOut;
                    break;
                }
                window = OutputWindow;
                pos = s.pos;
                before = OutputWritten;
            }
        }
    } while (in <= last);
    goto done;
invalid:
    result = StepInvalid;
done:
#undef TAKE
#undef ASKED
    // Give back the bytes the byte-at-a-time decoder would not have fetched.
    if (held >> 3 < ahead) ahead = held >> 3;
    in -= ahead;
    held -= ahead * 8;
    u32 taken = static_cast<u32>(in - start);
    InputPos = static_cast<u16>(InputPos + taken);
    CompressedLeft -= static_cast<i32>(taken);
    s.bits = static_cast<u32>(bits & ((1ull << held) - 1));
    s.count = held;
    s.pos = pos;
    return result;
}

i32 DecodeBlockCodes(const BuiltCode& literals, const BuiltCode& distances) {
    Code lit = LookupOf(literals), dist = LookupOf(distances);
    Working s = {BitBuffer, BitCount, WindowPos};
    i32 step;
    do {
        step = ByteByByteDecoding() ? StepGoOn : DecodeFast(lit, dist, s);
        if (step == StepGoOn) step = DecodeOneCode(lit, dist, s);
    } while (step == StepGoOn);
    if (step == StepInvalid) {
        EntryDamaged = true;  // zlib stops at an invalid code; the decoder goes on, but the entry fails
        RewindWindow(s.pos);
        return CodesInvalid;
    }
    if (step == StepRanOut) DataRanOut = true;
    BitBuffer = s.bits;
    BitCount = static_cast<u16>(s.count);
    WindowPos = static_cast<u16>(s.pos);
    return CodesEnded;
}
