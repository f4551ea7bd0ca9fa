#pragma once
// Filling the library's byte and value buffers without zero-filling them
// first: std::vector's resize() writes zeros into every element it adds,
// only for them to be overwritten at once. Elements a buffer has already
// (kept from the previous frame) are overwritten in place; only new ones
// are appended. Internal to the library.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <istream>
#include <type_traits>
#include <vector>

namespace radifmt {

// Gives v n elements: those past its old size are appended as make(i)
// gives them. Returns how many old elements stand at the front, for the
// caller to overwrite.
template <typename T, typename Make>
size_t growWith(std::vector<T> &v, size_t n, Make make)
{
    const size_t kept = std::min(v.size(), n);
    v.erase(v.begin() + std::ptrdiff_t(kept), v.end());
    v.reserve(n);
    for (size_t i = kept; i < n; ++i)
        v.push_back(make(i));
    return kept;
}

// Makes v hold n elements, element i being make(i).
template <typename T, typename Make>
void fillWith(std::vector<T> &v, size_t n, Make make)
{
    const size_t kept = growWith(v, n, make);
    T *out = v.data();
    for (size_t i = 0; i < kept; ++i)
        out[i] = make(i);
}

// Makes v hold the n values stored at bytes (n * sizeof(T) bytes in the
// host's order, at any alignment).
template <typename T>
void fillFromBytes(std::vector<T> &v, const uint8_t *bytes, size_t n)
{
    static_assert(std::is_trivially_copyable<T>::value, "values copied as bytes");
    const size_t kept = growWith(v, n, [bytes](size_t i) {
        T value;
        std::memcpy(&value, bytes + i * sizeof(T), sizeof(T));
        return value;
    });
    if (kept > 0)
        std::memcpy(v.data(), bytes, kept * sizeof(T));
}

// Appends the bytes of a record or an array.
inline void append(std::vector<uint8_t> &v, const void *data, size_t size)
{
    const auto *p = static_cast<const uint8_t *>(data);
    v.insert(v.end(), p, p + size);
}

// Appends n bytes read from in; false when the stream ends or fails first
// (what was read is appended all the same).
inline bool appendRead(std::vector<uint8_t> &v, std::istream &in, size_t n)
{
    uint8_t chunk[16 * 1024];
    v.reserve(v.size() + n);
    while (n > 0) {
        const size_t want = std::min(n, sizeof chunk);
        in.read(reinterpret_cast<char *>(chunk), std::streamsize(want));
        const size_t got = size_t(in.gcount());
        append(v, chunk, got);
        if (got != want)
            return false;
        n -= got;
    }
    return true;
}

}  // namespace radifmt
