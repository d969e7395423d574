#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define ORV_ARENA_REDZONES 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORV_ARENA_REDZONES 1
#endif
#endif
#ifdef ORV_ARENA_REDZONES
#include <sanitizer/asan_interface.h>
#endif

namespace orv {

// Owns records of any type until it is destroyed or cleared. Records made while
// parsing live as long as the scene; links between them are plain pointers.
// A scene holds hundreds of thousands of small records, so they are placed one
// after another in large blocks instead of each getting a heap allocation of
// its own; a record whose destructor is not trivial is listed for it.
class Arena {
public:
    Arena() = default;
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    template <class T, class... Args> T* make(Args&&... args) {
        void* place = allocate(sizeof(T), alignof(T));
        T* record = ::new (place) T(std::forward<Args>(args)...);
        if constexpr (!std::is_trivially_destructible_v<T>) {
            // Only a record that was made is destroyed. It is a T itself, so its
            // destructor is called directly, not through its virtual table: a
            // destructor that does nothing then touches nothing of the record.
            try {
                destructors_.push_back({record, [](void* p) { static_cast<T*>(p)->T::~T(); }});
            } catch (...) {
                record->T::~T();
                throw;
            }
        }
        return record;
    }

    void clear() {
        // Newest first, so nothing outlives a record it was made from.
        while (!destructors_.empty()) {
            const Destructor entry = destructors_.back();
            destructors_.pop_back();
            entry.destroy(entry.record);
        }
        blocks_.clear();
        own_blocks_.clear();
        free_ = nullptr;
        left_ = 0;
    }

    ~Arena() { clear(); }

private:
    struct Destructor {
        void* record;
        void (*destroy)(void*);
    };

    static constexpr std::size_t BLOCK_SIZE = 64 * 1024;
#ifdef ORV_ARENA_REDZONES
    // Unused bytes after each record, so that the address sanitizer still
    // reports a record read or written beyond its end.
    static constexpr std::size_t REDZONE = 16;
#else
    static constexpr std::size_t REDZONE = 0;
#endif

    // size bytes at the alignment; a size beyond a quarter of a block gets a
    // block of its own, so that little of a block is left unused.
    void* allocate(std::size_t size, std::size_t align) {
        std::size_t skip = (align - reinterpret_cast<std::uintptr_t>(free_) % align) % align;
        if (!free_ || skip + size + REDZONE > left_) {
            const std::size_t need = size + align + REDZONE;
            if (need > BLOCK_SIZE / 4) return own_block(need, align);
            new_block(BLOCK_SIZE);
            skip = (align - reinterpret_cast<std::uintptr_t>(free_) % align) % align;
        }
        std::byte* place = free_ + skip;
#ifdef ORV_ARENA_REDZONES
        ASAN_UNPOISON_MEMORY_REGION(place, size);
#endif
        free_ = place + size + REDZONE;
        left_ -= skip + size + REDZONE;
        return place;
    }

    void new_block(std::size_t size) {
        blocks_.push_back(std::make_unique_for_overwrite<std::byte[]>(size));
        free_ = blocks_.back().get();
        left_ = size;
#ifdef ORV_ARENA_REDZONES
        ASAN_POISON_MEMORY_REGION(free_, left_);
#endif
    }

    void* own_block(std::size_t size, std::size_t align) {
        own_blocks_.push_back(std::make_unique_for_overwrite<std::byte[]>(size));
        std::byte* start = own_blocks_.back().get();
        return start + (align - reinterpret_cast<std::uintptr_t>(start) % align) % align;
    }

    std::vector<std::unique_ptr<std::byte[]>> blocks_;     // the last one is being filled
    std::vector<std::unique_ptr<std::byte[]>> own_blocks_; // each holds one large record
    std::byte* free_ = nullptr; // the first unused byte of the current block
    std::size_t left_ = 0;      // unused bytes from free_ on
    std::vector<Destructor> destructors_; // in the order the records were made
};

} // namespace orv
