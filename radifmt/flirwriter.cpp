/*
 * Turns one radiometric sensor frame and its header into an FFF byte image, then cuts that image
 * into JPEG APP1 segments. read checks the header and the sensor size and loads the counts into
 * m_SLinear or m_TLinear. With advanced radiometry it then converts temperature counts into signal
 * values. createCompleteFLIRData fills the file head, index entries and records from m_header and
 * the signal values, and appends them into m_fffData. The APP1 getters, minValue and maxValue read
 * that result, so the calls must go in the order read, createCompleteFLIRData, then the getters.
 * Scratch tables live per thread and are reused from frame to frame.
 */
#include "radifmt/flirwriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <utility>

#include "radifmt/buffers.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Record sizes are taken from the structs, so the index entries and the appended bytes use the
// same counts.
const int basicDataSize = int(sizeof(FLIR_BASIC_DATA));
// Byte length of the palette record. It must equal the number of entries in rainbowPalette,
// because the record is copied from that table.
const int paletteSize = 784;
const int gpsDataSize = int(sizeof(FLIR_GPS_DATA));
// read rejects headers whose fileVersion is below this.
const int minimumVersion = 12;

// The fixed "Rainbow" palette record that FLIR readers expect beside the
// calibration.
const uint8_t rainbowPalette[paletteSize] = {
    0xE0, 0x00, 0x00, 0x00, 0x00, 0x01, 0x31, 0x80, 0x80, 0xA9, 0x80, 0x80, 0x43, 0xD7, 0x62, 0x28,
    0x6D, 0xEF, 0x63, 0x80, 0x80, 0x91, 0x23, 0x35, 0x47, 0x02, 0x00, 0x01, 0x35, 0x00, 0x49, 0x02,
    0x00, 0x49, 0x02, 0x00, 0x49, 0x02, 0x00, 0x49, 0x02, 0x00, 0x4B, 0x03, 0x00, 0x4B, 0x03, 0x00,
    0x51, 0x02, 0x00, 0x51, 0x02, 0x00, 0x55, 0x06, 0x00, 0x55, 0x06, 0x00, 0x5C, 0x0C, 0x00, 0x5C,
    0x0C, 0x00, 0x64, 0x18, 0x00, 0x6A, 0x1F, 0x00, 0x6A, 0x1F, 0x00, 0x71, 0x26, 0x00, 0x71, 0x26,
    0x52, 0x61, 0x69, 0x6E, 0x62, 0x6F, 0x77, 0x00, 0xF4, 0xE9, 0xB3, 0x6D, 0xFE, 0xFF, 0xFF, 0xFF,
    0x5B, 0xA5, 0x4C, 0x75, 0x5B, 0xA5, 0x4C, 0x75, 0xBA, 0x92, 0x24, 0x57, 0x00, 0x00, 0x00, 0x00,
    0x18, 0x79, 0x9F, 0x18, 0x79, 0x9F, 0x18, 0x79, 0xA0, 0x18, 0x79, 0xA0, 0x18, 0x79, 0xA0, 0x18,
    0x79, 0xA0, 0x19, 0x79, 0xA0, 0x19, 0x79, 0xA0, 0x19, 0x79, 0xA3, 0x19, 0x79, 0xA3, 0x1B, 0x77,
    0xA4, 0x1B, 0x77, 0xA4, 0x1F, 0x74, 0xA5, 0x1F, 0x74, 0xA5, 0x26, 0x6F, 0xA5, 0x2A, 0x6C, 0xA6,
    0x2A, 0x6C, 0xA6, 0x2E, 0x69, 0xA7, 0x2E, 0x69, 0xA7, 0x30, 0x68, 0xAA, 0x30, 0x68, 0xAA, 0x35,
    0x65, 0xAC, 0x35, 0x65, 0xAC, 0x36, 0x63, 0xAD, 0x36, 0x63, 0xAD, 0x37, 0x62, 0xAD, 0x37, 0x62,
    0xAD, 0x39, 0x61, 0xAE, 0x3D, 0x5E, 0xB2, 0x3D, 0x5E, 0xB2, 0x3F, 0x5D, 0xB2, 0x3F, 0x5D, 0xB2,
    0x41, 0x5B, 0xB4, 0x41, 0x5B, 0xB4, 0x43, 0x5A, 0xB5, 0x43, 0x5A, 0xB5, 0x46, 0x58, 0xB9, 0x46,
    0x58, 0xB9, 0x48, 0x56, 0xB9, 0x48, 0x56, 0xB9, 0x4A, 0x55, 0xBB, 0x4A, 0x55, 0xBB, 0x4E, 0x52,
    0xBD, 0x51, 0x50, 0xBE, 0x51, 0x50, 0xBE, 0x53, 0x4F, 0xC0, 0x53, 0x4F, 0xC0, 0x53, 0x4E, 0xBF,
    0x53, 0x4E, 0xBF, 0x55, 0x4D, 0xBF, 0x55, 0x4D, 0xBF, 0x58, 0x4A, 0xC2, 0x58, 0x4A, 0xC2, 0x59,
    0x4A, 0xC1, 0x59, 0x4A, 0xC1, 0x5C, 0x48, 0xC1, 0x5E, 0x46, 0xC1, 0x5E, 0x46, 0xC1, 0x60, 0x45,
    0xBE, 0x60, 0x45, 0xBE, 0x61, 0x45, 0xBC, 0x61, 0x45, 0xBC, 0x63, 0x44, 0xB9, 0x63, 0x44, 0xB9,
    0x66, 0x42, 0xB7, 0x66, 0x42, 0xB7, 0x67, 0x42, 0xB1, 0x67, 0x42, 0xB1, 0x68, 0x43, 0xAC, 0x68,
    0x43, 0xAC, 0x69, 0x42, 0xA3, 0x6A, 0x44, 0x9C, 0x6A, 0x44, 0x9C, 0x6A, 0x44, 0x99, 0x6A, 0x44,
    0x99, 0x6B, 0x44, 0x95, 0x6B, 0x44, 0x95, 0x6C, 0x47, 0x8A, 0x6C, 0x47, 0x8A, 0x70, 0x4B, 0x7D,
    0x70, 0x4B, 0x7D, 0x73, 0x4F, 0x75, 0x73, 0x4F, 0x75, 0x77, 0x53, 0x6A, 0x7C, 0x5A, 0x5F, 0x7C,
    0x5A, 0x5F, 0x80, 0x5D, 0x56, 0x80, 0x5D, 0x56, 0x84, 0x61, 0x50, 0x84, 0x61, 0x50, 0x87, 0x65,
    0x4A, 0x87, 0x65, 0x4A, 0x8D, 0x6B, 0x42, 0x8D, 0x6B, 0x42, 0x91, 0x6F, 0x3E, 0x91, 0x6F, 0x3E,
    0x95, 0x71, 0x38, 0x95, 0x71, 0x38, 0x98, 0x74, 0x35, 0x9B, 0x78, 0x32, 0x9B, 0x78, 0x32, 0x9F,
    0x7A, 0x2F, 0x9F, 0x7A, 0x2F, 0xA2, 0x7F, 0x2C, 0xA2, 0x7F, 0x2C, 0xA5, 0x81, 0x2A, 0xA5, 0x81,
    0x2A, 0xAA, 0x85, 0x26, 0xAA, 0x85, 0x26, 0xAC, 0x87, 0x25, 0xAC, 0x87, 0x25, 0xAE, 0x8A, 0x24,
    0xB2, 0x8E, 0x23, 0xB2, 0x8E, 0x23, 0xB3, 0x91, 0x23, 0xB3, 0x91, 0x23, 0xB4, 0x93, 0x23, 0xB4,
    0x93, 0x23, 0xB4, 0x94, 0x23, 0xB4, 0x94, 0x23, 0xB6, 0x97, 0x22, 0xB6, 0x97, 0x22, 0xB6, 0x97,
    0x22, 0xB6, 0x97, 0x22, 0xB6, 0x99, 0x22, 0xB6, 0x99, 0x22, 0xB6, 0x9A, 0x23, 0xB5, 0x9E, 0x24,
    0xB5, 0x9E, 0x24, 0xB4, 0xA0, 0x25, 0xB4, 0xA0, 0x25, 0xB3, 0xA1, 0x26, 0xB3, 0xA1, 0x26, 0xB3,
    0xA2, 0x27, 0xB3, 0xA2, 0x27, 0xB1, 0xA5, 0x2A, 0xB1, 0xA5, 0x2A, 0xAF, 0xA8, 0x2B, 0xAF, 0xA8,
    0x2B, 0xAE, 0xAA, 0x2C, 0xAA, 0xAD, 0x2F, 0xAA, 0xAD, 0x2F, 0xA7, 0xAF, 0x32, 0xA7, 0xAF, 0x32,
    0xA5, 0xB2, 0x34, 0xA5, 0xB2, 0x34, 0xA3, 0xB4, 0x35, 0xA3, 0xB4, 0x35, 0xA1, 0xB4, 0x37, 0xA1,
    0xB4, 0x37, 0x9B, 0xB8, 0x3D, 0x9B, 0xB8, 0x3D, 0x98, 0xBC, 0x40, 0x98, 0xBC, 0x40, 0x94, 0xBF,
    0x42, 0x8C, 0xC4, 0x4A, 0x8C, 0xC4, 0x4A, 0x86, 0xC9, 0x4E, 0x86, 0xC9, 0x4E, 0x81, 0xCD, 0x52,
    0x81, 0xCD, 0x52, 0x7B, 0xCF, 0x57, 0x7B, 0xCF, 0x57, 0x74, 0xD5, 0x5D, 0x74, 0xD5, 0x5D, 0x70,
    0xD7, 0x61, 0x70, 0xD7, 0x61, 0x6C, 0xD9, 0x65, 0x66, 0xDD, 0x6A, 0x66, 0xDD, 0x6A, 0x65, 0xDE,
    0x6C, 0x65, 0xDE, 0x6C, 0x64, 0xDF, 0x6E, 0x64, 0xDF, 0x6E, 0x63, 0xDF, 0x70, 0x63, 0xDF, 0x70,
    0x63, 0xDE, 0x70, 0x63, 0xDE, 0x70, 0x62, 0xDE, 0x73, 0x62, 0xDE, 0x73, 0x63, 0xDD, 0x75, 0x63,
    0xDD, 0x75, 0x64, 0xDD, 0x76, 0x6A, 0xD7, 0x75, 0x6A, 0xD7, 0x75, 0x6E, 0xD5, 0x76, 0x6E, 0xD5,
    0x76, 0x74, 0xD1, 0x74, 0x74, 0xD1, 0x74, 0x79, 0xCD, 0x74, 0x79, 0xCD, 0x74, 0x82, 0xC7, 0x70,
    0x82, 0xC7, 0x70, 0x89, 0xC3, 0x6E, 0x89, 0xC3, 0x6E, 0x8B, 0xC1, 0x6F, 0x8E, 0xC0, 0x6F, 0x8E,
    0xC0, 0x6F, 0x96, 0xBA, 0x6D, 0x96, 0xBA, 0x6D, 0x9C, 0xB7, 0x6C, 0x9C, 0xB7, 0x6C, 0xA1, 0xB4,
    0x6C, 0xA1, 0xB4, 0x6C, 0xA6, 0xB0, 0x6C, 0xA6, 0xB0, 0x6C, 0xAE, 0xAC, 0x6A, 0xAE, 0xAC, 0x6A,
    0xB4, 0xA7, 0x6B, 0xB4, 0xA7, 0x6B, 0xB9, 0xA2, 0x6B, 0xC1, 0x9E, 0x6A, 0xC1, 0x9E, 0x6A, 0xC6,
    0x9A, 0x6C, 0xC6, 0x9A, 0x6C, 0xCA, 0x96, 0x6D, 0xCA, 0x96, 0x6D, 0xD0, 0x92, 0x6D, 0xD0, 0x92,
    0x6D, 0xD3, 0x91, 0x6F, 0xD3, 0x91, 0x6F, 0xD6, 0x8F, 0x72, 0xD6, 0x8F, 0x72, 0xD9, 0x8C, 0x70,
};

// Swaps the two bytes without checking the host. The result is big-endian only because the host is
// little-endian.
uint16_t bigEndian16(uint16_t v)
{
    return uint16_t((v >> 8) | (v << 8));
}

// Reverses the four bytes. For example, 0x11223344 becomes 0x44332211.
uint32_t bigEndian32(uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

// Only the numeric fields are swapped. The text fields are byte strings and need no swap.
FLIR_FILE_HEAD toBigEndian(FLIR_FILE_HEAD h)
{
    h.dwVersion = bigEndian32(h.dwVersion);
    h.dwIndexOff = bigEndian32(h.dwIndexOff);
    h.dwNumUsedIndex = bigEndian32(h.dwNumUsedIndex);
    h.dwNextID = bigEndian32(h.dwNextID);
    h.usSwapPattern = bigEndian16(h.usSwapPattern);
    h.dwChecksum = bigEndian32(h.dwChecksum);
    return h;
}

FLIR_INDEX_ENTRY toBigEndian(FLIR_INDEX_ENTRY e)
{
    e.wMainType = bigEndian16(e.wMainType);
    e.wSubType = bigEndian16(e.wSubType);
    e.dwVersion = bigEndian32(e.dwVersion);
    e.dwIndexID = bigEndian32(e.dwIndexID);
    e.dwDataPtr = bigEndian32(e.dwDataPtr);
    e.dwDataSize = bigEndian32(e.dwDataSize);
    e.dwParent = bigEndian32(e.dwParent);
    e.dwObjectNr = bigEndian32(e.dwObjectNr);
    e.dwChecksum = bigEndian32(e.dwChecksum);
    return e;
}

// Builds an entry with the given type, version and data location. dwIndexID is always 1, and every
// other field, including parent, object number and checksum, is zero.
FLIR_INDEX_ENTRY indexEntry(uint16_t mainType, uint16_t subType, uint32_t version, uint32_t dataPtr,
                            uint32_t dataSize)
{
    FLIR_INDEX_ENTRY e;
    std::memset(&e, 0, sizeof e);
    e.wMainType = mainType;
    e.wSubType = subType;
    e.dwVersion = version;
    e.dwIndexID = 1;
    e.dwDataPtr = dataPtr;
    e.dwDataSize = dataSize;
    return e;
}

// Truncates toward zero to 32 bits and keeps the low 16; NaN and values
// outside the 32-bit range give 0.
uint16_t signalValue(float s)
{
    // The negated test also catches NaN, because every comparison with NaN is false. 2147483648.0f
    // is the first float outside int32.
    if (!(s >= -2147483648.0f && s < 2147483648.0f))
        return 0;
    // Goes through int32 so negative values wrap instead of giving undefined behaviour. For
    // example, -1.7 truncates to -1 and becomes 0xFFFF, and 70000.0 keeps its low 16 bits as 4464.
    return uint16_t(uint32_t(int32_t(s)));
}

// The decimal number at text[from] as a C library's atoi reads it (blanks
// skipped, an optional sign, digits up to the first non-digit, "0" if
// none), kept as text so no number of digits can overflow.
std::string leadingNumber(const std::string &text, size_t from)
{
    size_t i = from;
    // Skips the blanks that isspace accepts in the C locale: space and tab through carriage
    // return.
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Leading zeros are dropped, so "007" yields "7" and "000" yields no digits, which gives "0".
    while (i < text.size() && text[i] == '0')
        ++i;
    std::string digits;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        digits += text[i];
    // A sign with no digits after it, such as "-x", also gives "0" and not "-".
    if (digits.empty())
        return "0";
    return negative ? "-" + digits : digits;
}

// Tables (up to 65536 entries) each frame needs; kept per thread instead of per
// writer so the class layout (and the library's ABI) stays as it is.
struct WorkBuffers {
    // Holds converted signals per count while SLinearFromTLinear walks the pixels. It is 32-bit so
    // the all-ones "unknown" mark cannot match any 16-bit result.
    std::vector<uint32_t> countCache;
    // The table of converted signals, indexed by count minus the frame's lowest count.
    std::vector<uint16_t> signals;
    // Counts per value for the median in setPresentParameters. The interleaved path uses four
    // slots per value.
    std::vector<uint32_t> histogram;
};

// Smallest and largest value; (0, 0) for none. Runs over whole frames
// twice per frame, so it works eight values at a time where it can.
std::pair<uint16_t, uint16_t> valueRange(const uint16_t *v, size_t n)
{
    // An empty input returns (0, 0), not the sentinels 0xFFFF and 0 set up below.
    if (n == 0)
        return {0, 0};
    size_t i = 0;
    uint16_t lo = 0xFFFF, hi = 0;
#if defined(__SSE2__)
    // Below sixteen values the vector loop would not run even once, so only the scalar loop is
    // used.
    if (n >= 16) {
        // SSE2 compares signed words only: flip the top bit so unsigned
        // order becomes signed order, and flip it back at the end.
        const __m128i flip = _mm_set1_epi16(int16_t(0x8000));
        // 0x7FFF and 0x8000 are the flipped forms of 0xFFFF and 0, so both accumulators start at
        // the neutral values for unsigned min and max.
        __m128i lo0 = _mm_set1_epi16(0x7FFF), lo1 = lo0;
        __m128i hi0 = _mm_set1_epi16(int16_t(0x8000)), hi1 = hi0;
        // Two independent pairs of accumulators let consecutive min and max operations run in
        // parallel. Whatever is left after the last block of sixteen goes to the scalar loop.
        for (; i + 16 <= n; i += 16) {
            const __m128i a = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(v + i)), flip);
            const __m128i b = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(v + i + 8)), flip);
            lo0 = _mm_min_epi16(lo0, a);
            hi0 = _mm_max_epi16(hi0, a);
            lo1 = _mm_min_epi16(lo1, b);
            hi1 = _mm_max_epi16(hi1, b);
        }
        alignas(16) uint16_t l[8], h[8];
        _mm_store_si128(reinterpret_cast<__m128i *>(l), _mm_xor_si128(_mm_min_epi16(lo0, lo1), flip));
        _mm_store_si128(reinterpret_cast<__m128i *>(h), _mm_xor_si128(_mm_max_epi16(hi0, hi1), flip));
        // Folds the eight lanes into the scalar lo and hi, which the tail loop then extends.
        for (int j = 0; j < 8; ++j) {
            lo = std::min(lo, l[j]);
            hi = std::max(hi, h[j]);
        }
    }
#endif
    for (; i < n; ++i) {
        lo = std::min(lo, v[i]);
        hi = std::max(hi, v[i]);
    }
    return {lo, hi};
}

std::pair<uint16_t, uint16_t> valueRange(const std::vector<uint16_t> &values)
{
    return valueRange(values.data(), values.size());
}

WorkBuffers &threadBuffers()
{
    // Each thread has its own buffers, so writers on different threads never share them. The
    // returned reference stays valid for the life of the thread.
    static thread_local WorkBuffers buffers;
    return buffers;
}

// The FFF byte image cut into APP1 segments: each segment's 12-byte head
// and its payload are handed to put(bytes, size) in file order. False (and
// nothing handed over) when the image needs more segments than there can be.
template <typename Put>
bool forEachApp1Piece(const std::vector<uint8_t> &fff, Put put)
{
    const size_t size = fff.size();
    // Rounds up. For example, with a payload size P, an image of 2P+1 bytes needs three pieces,
    // and the last piece carries one byte.
    const size_t pieces = (size + FLIRWriter::app1PayloadSize - 1) / FLIRWriter::app1PayloadSize;
    // Zero pieces means an empty image. Too many pieces means the piece count does not fit the
    // segment header. Either way nothing is handed to put.
    if (pieces == 0 || pieces > size_t(FLIRWriter::maxApp1Segments))
        return false;
    for (size_t i = 0; i < pieces; ++i) {
        const size_t begin = i * FLIRWriter::app1PayloadSize;
        const size_t payload = std::min<size_t>(FLIRWriter::app1PayloadSize, size - begin);
        // The JPEG segment length counts its own two bytes and the eight identifier bytes that
        // follow, but not the 0xFF 0xE1 marker, hence payload + 10.
        const size_t length = payload + 10;
        // The last two head bytes are this piece's number and the number of the last piece. For
        // the three-piece example they are 0/2, 1/2 and 2/2.
        const uint8_t head[12] = {0xFF, 0xE1, uint8_t(length >> 8), uint8_t(length & 0xFF),
                                  'F', 'L', 'I', 'R', 0x00, 0x01, uint8_t(i), uint8_t(pieces - 1)};
        put(head, sizeof head);
        put(fff.data() + begin, payload);
    }
    return true;
}

template <size_t N>
void copyText(char (&target)[N], const std::string &text)
{
    // Zero-fills first and copies at most N-1 bytes, so the field is always NUL-terminated and
    // longer text is cut short.
    std::memset(target, 0, N);
    std::memcpy(target, text.data(), std::min(text.size(), N - 1));
}

}  // namespace

FLIRWriter::FLIRWriter()
    : FLIRWriter(nullptr)
{
}

// A null stream falls back to std::cerr. The writer stores only the pointer and never deletes the
// stream, so the caller must keep it alive.
FLIRWriter::FLIRWriter(std::ostream *diagnostics)
    : m_out(diagnostics ? diagnostics : &std::cerr)
{
    std::memset(&m_header, 0, sizeof m_header);
    std::memset(&m_fileHead, 0, sizeof m_fileHead);
    std::memset(&m_basicDataIndex, 0, sizeof m_basicDataIndex);
    std::memset(&m_basicData, 0, sizeof m_basicData);
    std::memset(&m_rawDataIndex, 0, sizeof m_rawDataIndex);
    std::memset(&m_rawDataGeometry, 0, sizeof m_rawDataGeometry);
    std::memset(&m_paletteIndex, 0, sizeof m_paletteIndex);
    std::memset(&m_gpsIndex, 0, sizeof m_gpsIndex);
    std::memset(&m_gpsData, 0, sizeof m_gpsData);
    // The palette bytes are loaded once here. Each frame reuses them unless a move has emptied the
    // vector.
    m_paletteData.assign(rainbowPalette, rainbowPalette + paletteSize);
}

// The defaulted copies share the diagnostics stream pointer. The buffers are members, so each copy
// gets its own.
FLIRWriter::FLIRWriter(const FLIRWriter &other) = default;
FLIRWriter::FLIRWriter(FLIRWriter &&other) noexcept = default;
FLIRWriter &FLIRWriter::operator=(const FLIRWriter &other) = default;
FLIRWriter &FLIRWriter::operator=(FLIRWriter &&other) noexcept = default;
FLIRWriter::~FLIRWriter() = default;

void FLIRWriter::setDiagnostics(std::ostream *stream)
{
    // Same null fallback as the constructor, so m_out can always be written to.
    m_out = stream ? stream : &std::cerr;
}

bool FLIRWriter::read(const AraImage *image)
{
    if (!image)
        return false;
    // The sensor bytes come from the image itself, so the check of their size against the header
    // in the other overload also applies here.
    const std::vector<uint8_t> &sensor = image->sensorData();
    return read(image->header(), sensor.data(), sensor.size());
}

bool FLIRWriter::read(const ARA_HEADER &header, const uint8_t *sensor, size_t sensorBytes)
{
    // The header is stored even when a check then fails. Later records are built from whatever
    // header the last read call received.
    m_header = header;
    if (m_header.fileVersion < minimumVersion) {
        *m_out << "FLIRFile::readARAdata() [E] Unsupported version " << m_header.fileVersion
               << ", must be at least " << minimumVersion << std::endl;
        return false;
    }
    // The record set carries raw pixels only; compressed lines would be
    // written as noise.
    if (m_header.compression == 3) {
        *m_out << "FLIRFile::readARAdata() [E] Line-compressed sensor data is not supported"
               << std::endl;
        return false;
    }
    // Widened to 64 bits so the comparisons and the division below cannot overflow.
    const uint64_t announced = m_header.sensorDataSize;
    if (sensorBytes < announced) {
        *m_out << "FLIRFile::readARAdata() [E] Sensor data holds " << sensorBytes
               << " bytes, header says " << announced << std::endl;
        return false;
    }
    const uint64_t available = announced / 2;
    const uint64_t geometry = uint64_t(m_header.width) * m_header.height;
    // The frame needs at least two pixels and at most one 16-bit value per two announced bytes.
    // For example, 640 x 512 needs an announced size of at least 655360 bytes.
    if (geometry < 2 || geometry > available) {
        *m_out << "FLIRFile::readARAdata() [E] Image of " << m_header.width << " x "
               << m_header.height << " pixels does not fit " << available << " sensor values"
               << std::endl;
        return false;
    }
    // The record set describes width x height pixels; sensor bytes beyond
    // them would not match its geometry. The value buffers keep their
    // capacity from frame to frame. The sensor bytes are little-endian, as
    // the host is.
    const size_t pixels = size_t(geometry);
    // With advanced radiometry the counts are temperature values and go to m_TLinear. Otherwise
    // they are already the signal values that the record set stores.
    radifmt::fillFromBytes(m_header.advancedRadiometry ? m_TLinear : m_SLinear, sensor, pixels);

    if (m_header.advancedRadiometry)
        SLinearFromTLinear();
    return true;
}

void FLIRWriter::SLinearFromTLinear()
{
    // The count-to-kelvin scale: one count is 0.04 K in high resolution, otherwise 0.4 K.
    const float k = m_header.highResolution ? 0.04f : 0.4f;
    const float R = float(m_header.planckR);
    // B, F and O arrive in thousandths. R is used as it stands.
    const float B = float(double(m_header.planckB) * 0.001);
    const float F = float(double(m_header.planckF) * 0.001);
    const float O = float(double(m_header.planckO) * 0.001);

    // Counts repeat a lot within a frame: convert each distinct one once.
    // The table spans only the frame's range of counts, so it stays small
    // and in cache.
    const std::pair<uint16_t, uint16_t> range = valueRange(m_TLinear);
    const uint16_t lowest = range.first, highest = range.second;  // a lambda may take these
    // The lowest and highest counts of the frame bound the table. Counts from 100 to 2099 give a
    // span of 2000.
    const size_t span = size_t(highest - lowest) + 1;
    const auto convert = [&](uint16_t c) {
        // Inverts the Planck relation: the count becomes a temperature T, and then s = R / (exp(B
        // / T) - F) + O. signalValue then truncates s and wraps it to 16 bits.
        const float T = float(c) * k;
        const float e = float(std::exp(double(B / T)));
        const float s = R / (e - F) + O;
        return signalValue(s);
    };
    const uint16_t *count = m_TLinear.data();
    const size_t n = m_TLinear.size();
    // Filling a table costs one exp per count in the span. That pays off when there are at least
    // eight pixels per count. A 640 x 512 frame (327680 pixels) with a span of 2000 takes this
    // path.
    if (span * 8 <= n) {
        // Few counts for many pixels: convert the whole range up front, then
        // map the pixels without a test per pixel.
        std::vector<uint16_t> &table = threadBuffers().signals;
        radifmt::fillWith(table, span, [&](size_t i) { return convert(uint16_t(lowest + i)); });
        const uint16_t *signal = table.data();
        // Every count lies in [lowest, highest], so the index stays inside the table.
        radifmt::fillWith(m_SLinear, n, [&](size_t i) { return signal[count[i] - lowest]; });
        return;
    }
    const uint32_t unknown = 0xFFFFFFFFu;
    std::vector<uint32_t> &cache = threadBuffers().countCache;
    // A sparse frame converts lazily: each count is converted the first time a pixel holds it and
    // read from the cache after that.
    cache.assign(span, unknown);
    radifmt::fillWith(m_SLinear, n, [&](size_t i) {
        uint32_t &known = cache[size_t(count[i] - lowest)];
        if (known == unknown)
            known = convert(count[i]);
        return uint16_t(known);
    });
}

void FLIRWriter::TLinearFromSLinear()
{
}

void FLIRWriter::createCompleteFLIRData()
{
    // The GPS record is written only when both GPS time fields are non-zero. That decides whether
    // there are three or four index entries.
    m_numIndexEntries = (m_header.gpsWeek != 0 && m_header.gpsTimeOfWeek != 0) ? 4 : 3;
    const size_t pixelBytes = 2 * m_SLinear.size();
    // Only sizes the reservation. The bytes actually written come from the appends below.
    size_t total = 3356 + 32 * size_t(m_numIndexEntries) + pixelBytes;
    if (m_numIndexEntries == 4)
        total += gpsDataSize;

    // The index starts at byte 64. The file head needs m_numIndexEntries, which is set above.
    setFlirFileHead(64);
    // Each index entry takes 32 bytes, so the raw record starts right after the index.
    setFLIRRawData(64 + 32 * m_numIndexEntries);
    // Each later offset is computed from the index entry set just before it. That is why raw data,
    // basic data, palette and GPS must be set in this order.
    setBasicImageData(int(m_rawDataIndex.dwDataPtr + m_rawDataIndex.dwDataSize));
    setColorPaletteData("rainbow", m_basicDataIndex.dwDataPtr + basicDataSize);
    if (m_numIndexEntries == 4)
        setGPSData(m_paletteIndex.dwDataPtr + paletteSize);

    // The records follow one another without a gap, in the order of their
    // offsets, so the image is built by appending them: the buffer (kept
    // from frame to frame) is never filled first.
    m_fffData.clear();
    m_fffData.reserve(total);
    // Only the file head and the index entries are swapped to big-endian. The records that follow
    // are appended in host byte order.
    const FLIR_FILE_HEAD head = toBigEndian(m_fileHead);
    radifmt::append(m_fffData, &head, sizeof head);
    // The order of this array matches the index order, and the records are appended below in the
    // same order.
    const FLIR_INDEX_ENTRY *const index[] = {&m_rawDataIndex, &m_basicDataIndex, &m_paletteIndex, &m_gpsIndex};
    for (uint32_t i = 0; i < m_numIndexEntries; ++i) {
        const FLIR_INDEX_ENTRY entry = toBigEndian(*index[i]);
        radifmt::append(m_fffData, &entry, sizeof entry);
    }
    // The geometry comes first and the pixels follow it. Together they make the dwDataSize given
    // in the raw index entry.
    radifmt::append(m_fffData, &m_rawDataGeometry, sizeof m_rawDataGeometry);
    // Stored little-endian, as the host holds them.
    radifmt::append(m_fffData, m_SLinear.data(), pixelBytes);
    radifmt::append(m_fffData, &m_basicData, sizeof m_basicData);
    radifmt::append(m_fffData, m_paletteData.data(), paletteSize);
    if (m_numIndexEntries == 4)
        radifmt::append(m_fffData, &m_gpsData, sizeof m_gpsData);
}

void FLIRWriter::setFlirFileHead(unsigned indexOffset)
{
    // The head is rebuilt for each frame, so a change in the number of index entries between
    // frames is picked up.
    std::memset(&m_fileHead, 0, sizeof m_fileHead);
    copyText(m_fileHead.szFormatID, "FFF");
    copyText(m_fileHead.szOrigin, "ATAU_RBFO");
    m_fileHead.dwVersion = 100;
    m_fileHead.dwIndexOff = indexOffset;
    m_fileHead.dwNumUsedIndex = m_numIndexEntries;
    m_fileHead.dwNextID = 2;
}

void FLIRWriter::setFLIRRawData(unsigned dataOffset)
{
    // The raw record's size is two bytes per signal value plus the geometry struct that precedes
    // them.
    m_rawDataIndex = indexEntry(0x0001, 0x0002, 100, dataOffset,
                                uint32_t(2 * m_SLinear.size() + sizeof(FLIR_GEOMETRIC_INFO)));
    setGeometricInfo(m_rawDataGeometry);
}

void FLIRWriter::setBasicImageData(int dataOffset)
{
    m_basicDataIndex = indexEntry(0x0020, 0x0001, 107, uint32_t(dataOffset), basicDataSize);
    // Zeroing the whole record first leaves every field that no setter fills at zero.
    std::memset(&m_basicData, 0, sizeof m_basicData);
    setGeometricInfo(m_basicData.geometry);
    setObjectParameters(m_basicData.objectParameters);
    setCalibParameters(m_basicData.calibParameters);
    setCalibInfo(m_basicData.calibInfo);
    setAdjustParameters(m_basicData.adjustParameters);
    setPresentParameters(m_basicData.presentParameters);
    setDisplayParameters(m_basicData.displayParameters);
    setImageInfo(m_basicData.imageInfo);
    setDistributionData(m_basicData.distributionData);
    setExtendedImageInfo(m_basicData.extendedImageInfo);
    setWbRBFparameters(m_basicData.wbRBFparameters);
    setExtPresentParameters(m_basicData.extPresentParameters);
}

void FLIRWriter::setColorPaletteData(const std::string &, unsigned dataOffset)
{
    m_paletteIndex = indexEntry(0x0022, 0x0001, 104, dataOffset, paletteSize);
    // A moved-from writer can have an empty vector. Restoring the table keeps the palette record
    // at paletteSize bytes, which is what the index entry claims.
    if (m_paletteData.size() != size_t(paletteSize))  // a writer moved from has none
        m_paletteData.assign(rainbowPalette, rainbowPalette + paletteSize);
}

void FLIRWriter::setGPSData(unsigned dataOffset)
{
    m_gpsIndex = indexEntry(0x002B, 0x0001, 100, dataOffset, gpsDataSize);
    std::memset(&m_gpsData, 0, sizeof m_gpsData);
    setGPSTag(m_gpsData);
}

void FLIRWriter::setGeometricInfo(FLIR_GEOMETRIC_INFO &g)
{
    std::memset(&g, 0, sizeof g);
    g.pixelSize = m_header.pixelSize;
    g.imageWidth = m_header.width;
    g.imageHeight = m_header.height;
    // The last valid coordinates are inclusive. A 640-pixel width gives lastValidX 639.
    g.lastValidX = uint16_t(m_header.width - 1);
    g.lastValidY = uint16_t(m_header.height - 1);
    g.detectorDeep = 14;
    g.minMeasRadius = 1;
}

void FLIRWriter::setObjectParameters(FLIR_OBJECT_PAR &p)
{
    std::memset(&p, 0, sizeof p);
    p.emissivity = 1.0f;
    p.objectDistance = 10.0f;
    p.ambTemp = 295.15f;
    p.atmTemp = 295.15f;
    p.extOptTemp = 295.15f;
    p.extOptTransm = 1.0f;
    p.extAtmTransm = 1.0f;
    p.relHum = 0.5f;
}

void FLIRWriter::setCalibParameters(FLIR_TEMP_CALIB &c)
{
    std::memset(&c, 0, sizeof c);
    c.typeOfPixelValues = 1;
    c.unitOfPixelValues = 0;
    c.R = float(m_header.planckR);
    // These two are scaled to the same units that SLinearFromTLinear uses.
    c.B = float(m_header.planckB) / 1000.0f;
    c.F = float(m_header.planckF) / 1000.0f;
    c.alpha1 = 0.006569f;
    c.alpha2 = 0.01262f;
    c.beta1 = -0.002276f;
    c.beta2 = -0.00667f;
    c.X = 1.9f;
    c.tminSpanAuto = 10.0f;
    c.tmax = 408.15f;
    c.tmin = 248.15f;
    c.tmaxClip = 408.15f;
    c.tminClip = 228.15f;
    c.tmaxWarn = 408.15f;
    c.tminWarn = 248.15f;
    c.tmaxSaturated = 423.15f;
    c.tminSaturated = 223.15f;
    c.tminSpan = 2.0f;
    c.presPrec = 1;
}

void FLIRWriter::setCalibInfo(FLIR_CALIB_INFO &info)
{
    std::memset(&info, 0, sizeof info);
    copyText(info.cameraModel, "FLIR Tau 2 640");
    const char *part = m_header.cameraPartNumber;
    // Reads at most 15 bytes, so a part number with no NUL terminator is still bounded.
    const std::string partNumber(part, ::strnlen(part, 15));
    copyText(info.cameraPartNumber, partNumber);
    char serial[16];
    // The serial number is written as unsigned decimal into a 16-byte buffer, which is room for
    // any 32-bit value.
    std::snprintf(serial, sizeof serial, "%u", unsigned(m_header.cameraSerialNumber));
    copyText(info.cameraSerialNumber, serial);
    info.lensCount = 1;
    // The lens name is built from the number that starts at character 5 of the part number.
    // "ABCDE019X" gives "19", so the lens name is "FOL19". A part number of five characters or
    // fewer gives "FOL0".
    const std::string lens = partNumber.size() > 5 ? leadingNumber(partNumber, 5) : "0";
    copyText(info.lensName, "FOL" + lens);
    copyText(info.lensPartNumber, "*");
    copyText(info.lensSerialNumber, "*");
    info.filterCount = 0;
    info.calibrationId = 852000;
}

void FLIRWriter::setAdjustParameters(FLIR_ADJUST_PAR &p)
{
    std::memset(&p, 0, sizeof p);
    // Negated and truncated toward zero. planckO = -7340 gives an offset of 7.
    p.normOffset = int32_t(-double(m_header.planckO) * 0.001);
    p.normGain = 1.0f;
    p.ipixUnderflow = 0;
    p.ipixOverflow = 0xFFFF;
}

void FLIRWriter::setPresentParameters(FLIR_PRES_PAR &p)
{
    static const uint8_t colorDistr[32] = {0x03, 0x03, 0x03, 0x04, 0x05, 0x06, 0x06, 0x07,
                                           0x09, 0x0A, 0x0C, 0x0D, 0x0C, 0x0D, 0x0D, 0x09,
                                           0x0A, 0x09, 0x09, 0x08, 0x08, 0x07, 0x07, 0x06,
                                           0x06, 0x04, 0x04, 0x04, 0x03, 0x04, 0x04, 0x03};
    std::memset(&p, 0, sizeof p);
    const size_t n = m_SLinear.size();
    // With fewer than two values, level and span stay at zero from the memset.
    if (n >= 2) {
        // Selection of ranks n/2 - 1 and n/2 by counting: the values are
        // 16-bit, so one histogram pass (over the frame's range of values)
        // replaces the partial ordering.
        const auto [lowest, highest] = valueRange(m_SLinear);
        const int minimum = lowest, maximum = highest;
        const size_t span = size_t(maximum - minimum) + 1;
        std::vector<uint32_t> &histogram = threadBuffers().histogram;
        const uint16_t *value = m_SLinear.data();
        // 16384 values with four slots each is 65536 entries, the largest interleaved table. Wider
        // spans use one slot per value.
        if (span <= 16384) {
            // Neighbouring pixels often share a value: four counts side by
            // side keep the increments from waiting on each other.
            histogram.assign(4 * span, 0);
            uint32_t *count = histogram.data();
            size_t i = 0;
            for (; i + 4 <= n; i += 4) {
                ++count[4 * size_t(value[i] - minimum)];
                ++count[4 * size_t(value[i + 1] - minimum) + 1];
                ++count[4 * size_t(value[i + 2] - minimum) + 2];
                ++count[4 * size_t(value[i + 3] - minimum) + 3];
            }
            for (; i < n; ++i)
                ++count[4 * size_t(value[i] - minimum)];
            // The sum is written in place. Index v is never read again by a later v, because those
            // read from 4v onward, so no count is overwritten before it is used.
            for (size_t v = 0; v < span; ++v)
                count[v] = count[4 * v] + count[4 * v + 1] + count[4 * v + 2] + count[4 * v + 3];
        } else {
            histogram.assign(span, 0);
            for (size_t i = 0; i < n; ++i)
                ++histogram[size_t(value[i] - minimum)];
        }
        // For even n the median pair sits at ranks n/2 - 1 and n/2. For odd n both picks land on
        // the middle value.
        const size_t upperRank = n / 2;
        int lowerValue = -1, upperValue = -1;
        size_t seen = 0;
        // Walks up the values adding their counts. For {5, 7, 9, 9}, upperRank is 2: value 7
        // brings seen to 2, which exceeds 1, so lowerValue is 7, and value 9 brings seen to 4, so
        // upperValue is 9 and the loop stops.
        for (int v = minimum; v <= maximum && upperValue < 0; ++v) {
            seen += histogram[size_t(v - minimum)];
            if (lowerValue < 0 && seen > upperRank - 1)
                lowerValue = v;
            if (seen > upperRank)
                upperValue = v;
        }
        // The midpoint of the two picks. In the example, level = 8 and span = max(|8-5|, |8-9|) =
        // 3, so minValue and maxValue give 5 and 11.
        p.level = int32_t(float(upperValue + lowerValue) * 0.5f);
        p.span = std::max(std::abs(p.level - minimum), std::abs(p.level - maximum));
    }
    p.useHistogram = m_header.advancedRadiometry ? 3 : 2;
    std::memcpy(p.colorDistr, colorDistr, sizeof colorDistr);
}

void FLIRWriter::setDisplayParameters(FLIR_DISPLAY_PAR &p)
{
    std::memset(&p, 0, sizeof p);
    p.yxPixRatio = 1.0f;
    p.zoomFactor = 1.0f;
}

void FLIRWriter::setImageInfo(FLIR_IMAGEINFO &)
{
}

void FLIRWriter::setDistributionData(FLIR_DISTR_DATA &)
{
}

void FLIRWriter::setExtendedImageInfo(FLIR_EXTENDED_IMAGEINFO &)
{
}

void FLIRWriter::setWbRBFparameters(FLIR_WBRBF_PAR &p)
{
    std::memset(&p, 0, sizeof p);
}

void FLIRWriter::setExtPresentParameters(FLIR_EXTENDED_PRESSPAR &p)
{
    std::memset(&p, 0, sizeof p);
}

void FLIRWriter::setGPSTag(FLIR_GPS_DATA &gps)
{
    std::memset(&gps, 0, sizeof gps);
    gps.dwValid = 1;
    // Zero counts as south and as west, since only positive values give N or E.
    gps.latitudeRef = m_header.latitude > 0 ? 'N' : 'S';
    gps.longitudeRef = m_header.longitude > 0 ? 'E' : 'W';
    // A reference of 1 marks the altitude as at or below zero. The magnitude is stored, scaled
    // from thousandths.
    gps.altitudeRef = m_header.altitude <= 0 ? 1 : 0;
    // The coordinates arrive in units of 1e-7 degree. 473977420 becomes 47.397742 degrees with
    // reference N.
    gps.latitude = std::fabs(double(m_header.latitude)) * 1e-7;
    gps.longitude = std::fabs(double(m_header.longitude)) * 1e-7;
    gps.altitude = float(std::fabs(double(m_header.altitude)) * 0.001);
    gps.imgDirectionRef = 'T';
    // yaw is in hundredths of a degree.
    gps.imgDirection = float(m_header.yaw * 0.01);
    copyText(gps.mapDatum, "WGS-84");
    gps.gpsTag = 53;
}

std::vector<uint8_t> FLIRWriter::getFLIRFileData() const
{
    // Returns a copy. flirFileData gives the same bytes without copying.
    return m_fffData;
}

const std::vector<uint8_t> &FLIRWriter::flirFileData() const
{
    // The reference stays valid, but its contents change on the next createCompleteFLIRData.
    return m_fffData;
}

std::vector<uint8_t> FLIRWriter::getAPP1Data() const
{
    std::vector<uint8_t> out;
    getAPP1Data(out);
    return out;
}

// On failure, out is left empty and false is returned: before any frame is built, or when the
// image needs too many segments.
bool FLIRWriter::getAPP1Data(std::vector<uint8_t> &out) const
{
    const size_t size = app1DataSize();
    out.clear();
    if (size == 0)
        return false;
    out.reserve(size);
    return forEachApp1Piece(m_fffData, [&out](const uint8_t *bytes, size_t n) { radifmt::append(out, bytes, n); });
}

size_t FLIRWriter::app1DataSize() const
{
    const size_t size = m_fffData.size();
    if (size == 0)
        return 0;
    // The same rounding up as forEachApp1Piece, so the size reported here matches what the copy
    // methods write.
    const size_t pieces = (size + app1PayloadSize - 1) / app1PayloadSize;
    // Piece numbers are single bytes that readers take as signed.
    if (pieces > size_t(maxApp1Segments)) {
        *m_out << "FLIRFile::getAPP1Data() [E] FLIR data of " << size << " bytes needs "
               << pieces << " segments, at most " << maxApp1Segments << " are possible"
               << std::endl;
        return 0;
    }
    // Each piece adds its 12-byte head. For the three-piece example that is 2P + 1 + 36 bytes.
    return size + 12 * pieces;
}

// out must have room for app1DataSize() bytes. When the image cannot be split, nothing is written.
void FLIRWriter::copyAPP1Data(uint8_t *out) const
{
    forEachApp1Piece(m_fffData, [&out](const uint8_t *bytes, size_t n) {
        std::memcpy(out, bytes, n);
        out += n;
    });
}

const std::vector<uint16_t> &FLIRWriter::getSLinearValues() const
{
    return m_SLinear;
}

const std::vector<uint16_t> &FLIRWriter::getTLinearValues() const
{
    return m_TLinear;
}

// Before any frame is built, level and span are zero from the constructor, so this returns 0.
int FLIRWriter::minValue() const
{
    return m_basicData.presentParameters.level - m_basicData.presentParameters.span;
}

int FLIRWriter::maxValue() const
{
    return m_basicData.presentParameters.level + m_basicData.presentParameters.span;
}
