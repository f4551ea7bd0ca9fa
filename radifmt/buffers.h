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
#include <iterator>
#include <type_traits>
#include <vector>

namespace radifmt {

// make(first), make(first + 1), ... as a range a vector inserts in one go:
// it then writes each new element once, without filling it first, and with
// no check of its capacity per element.
template <typename T, typename Make>
class Generated {
public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = const T *;
    using reference = T;

    Generated(const Make &make, size_t at) : m_make(&make), m_at(at) {}
    T operator*() const { return (*m_make)(m_at); }
    T operator[](difference_type n) const { return (*m_make)(size_t(difference_type(m_at) + n)); }
    Generated &operator++() { ++m_at; return *this; }
    Generated operator++(int) { Generated was = *this; ++m_at; return was; }
    Generated &operator--() { --m_at; return *this; }
    Generated operator--(int) { Generated was = *this; --m_at; return was; }
    Generated &operator+=(difference_type n) { m_at = size_t(difference_type(m_at) + n); return *this; }
    Generated &operator-=(difference_type n) { return *this += -n; }
    Generated operator+(difference_type n) const { Generated g = *this; return g += n; }
    Generated operator-(difference_type n) const { Generated g = *this; return g -= n; }
    difference_type operator-(const Generated &o) const { return difference_type(m_at) - difference_type(o.m_at); }
    bool operator==(const Generated &o) const { return m_at == o.m_at; }
    bool operator!=(const Generated &o) const { return m_at != o.m_at; }
    bool operator<(const Generated &o) const { return m_at < o.m_at; }
    bool operator>(const Generated &o) const { return m_at > o.m_at; }
    bool operator<=(const Generated &o) const { return m_at <= o.m_at; }
    bool operator>=(const Generated &o) const { return m_at >= o.m_at; }

private:
    const Make *m_make;
    size_t m_at;
};

// Gives v n elements: those past its old size are appended as make(i)
// gives them. Returns how many old elements stand at the front, for the
// caller to overwrite.
template <typename T, typename Make>
size_t growWith(std::vector<T> &v, size_t n, const Make &make)
{
    const size_t kept = std::min(v.size(), n);
    v.erase(v.begin() + std::ptrdiff_t(kept), v.end());
    v.insert(v.end(), Generated<T, Make>(make, kept), Generated<T, Make>(make, n));
    return kept;
}

// Makes v hold n elements, element i being make(i).
template <typename T, typename Make>
void fillWith(std::vector<T> &v, size_t n, const Make &make)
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
