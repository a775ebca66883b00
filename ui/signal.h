#pragma once
// Signals: reactive values behind cheap copyable handles. Reading one during a render, effect
// or memo subscribes that reader; a write marks the readers to run again after the current
// handler or task step. Handles compare by identity.
#include "ui/current.h"

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <utility>

namespace ui {

namespace detail {
// Anything readers subscribe to. Subscriptions are one-shot: a write notifies the readers of
// the current round and forgets them; they subscribe again when they run.
struct Source {
    std::unordered_map<uint64_t, uint64_t> readers;  // observer -> the run in which it read
    std::thread::id thread;                          // the UI thread, once read there
    void track();
    void notify();
};

struct MemoCore {
    Source out;
    bool dirty = false;
    uint64_t observer = 0;
    std::function<bool()> refresh;  // recomputes; true when the value changed
    void ensure_fresh();            // recomputes when a source changed since the last time
};

uint64_t register_memo(MemoCore& core);
void refresh_memo(MemoCore& core);
}  // namespace detail

template <class T>
class Signal {
public:
    Signal() : box_(std::make_shared<Box>()) {}
    explicit Signal(T initial) : box_(std::make_shared<Box>(std::move(initial))) {}

    // The value, subscribing the current reader.
    const T& read() const {
        box_->source.track();
        return box_->value;
    }
    // The value without subscribing.
    const T& peek() const { return box_->value; }

    void set(T value) const {
        box_->value = std::move(value);
        box_->source.notify();
    }

    // Write access in place; releasing it notifies the readers, changed or not.
    class Guard {
    public:
        explicit Guard(const Signal& s) : box_(s.box_.get()) {}
        ~Guard() { box_->source.notify(); }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        T& operator*() const { return box_->value; }
        T* operator->() const { return &box_->value; }

    private:
        typename Signal::Box* box_;
    };
    [[nodiscard]] Guard write() const { return Guard(*this); }

    bool operator==(const Signal& other) const { return box_ == other.box_; }

private:
    struct Box {
        Box() = default;
        explicit Box(T v) : value(std::move(v)) {}
        T value{};
        detail::Source source;
    };
    std::shared_ptr<Box> box_;
};

// A derived value. It computes again when a signal it read changes, and its own readers run
// again only when the new value differs (by `operator==`) from the last one.
template <class T>
class Memo {
public:
    Memo() = default;
    // Made by use_memo; `compute` is run at once.
    template <class F>
    static Memo create(F compute) {
        Memo m;
        m.box_ = std::make_shared<Box>();
        Box* box = m.box_.get();
        box->compute = std::move(compute);
        box->core.refresh = [box] {
            T next = box->compute();
            if (box->value && *box->value == next) return false;
            box->value = std::move(next);
            return true;
        };
        detail::register_memo(box->core);
        detail::refresh_memo(box->core);
        return m;
    }

    const T& read() const {
        box_->core.ensure_fresh();
        box_->core.out.track();
        return value();
    }
    const T& peek() const {
        box_->core.ensure_fresh();
        return value();
    }
    bool operator==(const Memo& other) const { return box_ == other.box_; }

private:
    // Caught by the render, handler or task that read it, which then fails alone.
    const T& value() const {
        if (!box_->value) throw std::logic_error("the memo has no value: its computation failed");
        return *box_->value;
    }
    struct Box {
        detail::MemoCore core;
        std::function<T()> compute;
        std::optional<T> value;
    };
    std::shared_ptr<Box> box_;
};

}  // namespace ui
