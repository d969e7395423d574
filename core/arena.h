#pragma once

#include <memory>
#include <utility>
#include <vector>

namespace orv {

// Owns records of any type until it is destroyed or cleared. Records made while
// parsing live as long as the scene; links between them are plain pointers.
class Arena {
public:
    template <class T, class... Args> T* make(Args&&... args) {
        auto record = std::make_unique<T>(std::forward<Args>(args)...);
        T* raw = record.get();
        records_.emplace_back(record.release(), [](void* p) { delete static_cast<T*>(p); });
        return raw;
    }

    void clear() {
        // Newest first, so nothing outlives a record it was made from.
        while (!records_.empty()) records_.pop_back();
    }

    ~Arena() { clear(); }

private:
    std::vector<std::unique_ptr<void, void (*)(void*)>> records_;
};

} // namespace orv
