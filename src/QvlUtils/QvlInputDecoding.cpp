// The decoding of script input: the byte-order mark at the start and the line ends.
#include "QvlUtils/QvlInputDecoding.h"

#include <cstring>

namespace Qvl {

namespace {
constexpr char MARK[] = "\xEF\xBB\xBF";
} // namespace

size_t InputDecoding::decodeTo(const char* in, size_t count, char* out) {
    size_t written = 0;
    size_t i = 0;
    // The start: the mark's bytes are held while they match; the mark as a whole goes, a part of it is text.
    while (fMarkMatched < MARK_DONE && i < count) {
        if (in[i] == MARK[fMarkMatched]) {
            ++fMarkMatched;
            ++i;
            continue;
        }
        written = finishTo(out);
    }
    if (fCrHeld && i < count) {
        fCrHeld = false;
        // The CR of a CR LF goes; a lone one stays.
        if (in[i] != '\n') out[written++] = '\r';
    }
    if (fAfterCr && i < count) {
        fAfterCr = false;
        if (in[i] == '\n') ++i;
    }
    while (i < count) {
        const void* found = std::memchr(in + i, '\r', count - i);
        const size_t cr = found ? static_cast<size_t>(static_cast<const char*>(found) - in) : count;
        if (out + written != in + i) std::memmove(out + written, in + i, cr - i);
        written += cr - i;
        i = cr;
        if (i >= count) break;
        ++i;
        if (fSource == Source::CONSOLE) {
            // Enter: a line feed, with the LF of a CR LF.
            out[written++] = '\n';
            if (i < count && in[i] == '\n') {
                ++i;
            } else if (i >= count) {
                fAfterCr = true;
            }
            continue;
        }
        if (i >= count) {
            fCrHeld = true;
            break;
        }
        if (in[i] == '\n') {
            out[written++] = '\n';
            ++i;
        } else {
            out[written++] = '\r';
        }
    }
    return written;
}

size_t InputDecoding::finishTo(char* out) {
    size_t written = 0;
    if (fMarkMatched < MARK_DONE) {
        for (uint8_t k = 0; k < fMarkMatched; ++k) out[written++] = MARK[k];
        fMarkMatched = MARK_DONE;
    }
    if (fCrHeld) {
        out[written++] = '\r';
        fCrHeld = false;
    }
    return written;
}

void InputDecoding::decode(const char* bytes, size_t count, std::string& out) {
    const size_t start = out.size();
    // Room for the held bytes that go out first.
    out.resize(start + count + MARK_DONE);
    out.resize(start + decodeTo(bytes, count, out.data() + start));
}

void InputDecoding::finish(std::string& out) {
    char held[MARK_DONE];
    out.append(held, finishTo(held));
}

void InputDecoding::decodeWhole(std::string& text) {
    InputDecoding decoding;
    size_t size = decoding.decodeTo(text.data(), text.size(), text.data());
    // What is held at the end stood in the text: there is room for it.
    size += decoding.finishTo(text.data() + size);
    text.resize(size);
}

} // namespace Qvl
