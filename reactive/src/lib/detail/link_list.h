#pragma once
// A node's list of links (keys or slots) with room for a few inside the node
// itself. Most nodes read one or two sources and have one or two readers, so
// marking, verification and recomputation find their links in the node's own
// cache lines instead of one heap block per list; longer lists move to the
// heap and grow by doubling, like std::vector.
//
// Only for trivially copyable entries (keys, indices): moves and growth are
// byte copies.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

namespace vesk_reactive::detail {

template <typename T, std::uint32_t N>
class LinkList {
    static_assert(std::is_trivially_copyable_v<T>);
    static_assert(N > 0);

public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;
    using size_type = std::size_t;

    LinkList() noexcept {}
    ~LinkList() { release(); }

    LinkList(const LinkList& other) : LinkList() { assign(other.begin(), other.size()); }
    LinkList& operator=(const LinkList& other) {
        if (this != &other) {
            size_ = 0;
            assign(other.begin(), other.size());
        }
        return *this;
    }
    LinkList(LinkList&& other) noexcept : LinkList() { take(other); }
    LinkList& operator=(LinkList&& other) noexcept {
        if (this != &other) {
            release();
            capacity_ = N;
            size_ = 0;
            take(other);
        }
        return *this;
    }

    // A copy in a vector, for callers that keep the list.
    operator std::vector<T>() const { return std::vector<T>(begin(), end()); }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T* data() { return on_heap() ? heap_ : inline_; }
    const T* data() const { return on_heap() ? heap_ : inline_; }
    T* begin() { return data(); }
    T* end() { return data() + size_; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + size_; }
    T& operator[](std::size_t i) { return data()[i]; }
    const T& operator[](std::size_t i) const { return data()[i]; }
    T& back() { return data()[size_ - 1]; }
    const T& back() const { return data()[size_ - 1]; }

    void push_back(T value) {
        if (size_ == capacity_) [[unlikely]] grow();
        data()[size_++] = value;
    }
    void pop_back() { --size_; }
    // Keeps the room, as a vector's clear does.
    void clear() { size_ = 0; }

    friend bool operator==(const LinkList& a, const LinkList& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator==(const LinkList& a, const std::vector<T>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    // A list on the heap always has more room than the inline one, so the
    // capacity alone says where the entries are and the heap pointer can
    // share its bytes with the inline entries: a node's lists stay small.
    bool on_heap() const { return capacity_ > N; }
    void release() {
        if (on_heap()) ::operator delete(static_cast<void*>(heap_));
    }
    void reserve(std::uint32_t capacity) {
        if (capacity <= capacity_) return;
        T* fresh = static_cast<T*>(::operator new(sizeof(T) * capacity));
        if (size_ > 0) std::memcpy(static_cast<void*>(fresh), static_cast<const void*>(data()), sizeof(T) * size_);
        release();
        heap_ = fresh;
        capacity_ = capacity;
    }
    void grow() { reserve(capacity_ * 2); }
    void assign(const T* from, std::size_t count) {
        reserve(static_cast<std::uint32_t>(count));
        if (count > 0) std::memcpy(static_cast<void*>(data()), static_cast<const void*>(from), sizeof(T) * count);
        size_ = static_cast<std::uint32_t>(count);
    }
    // `this` is empty and inline.
    void take(LinkList& other) noexcept {
        if (other.on_heap()) {
            heap_ = other.heap_;
            capacity_ = other.capacity_;
            size_ = other.size_;
            other.capacity_ = N;
        } else {
            if (other.size_ > 0)
                std::memcpy(static_cast<void*>(inline_), static_cast<const void*>(other.inline_), sizeof(T) * other.size_);
            size_ = other.size_;
        }
        other.size_ = 0;
    }

    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = N;
    union {
        T* heap_;
        T inline_[N];
    };
};

}  // namespace vesk_reactive::detail
