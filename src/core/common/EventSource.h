#pragma once

#include "core/common/DeferredDelivery.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

namespace kaleidra {

// Cancels its subscription when destroyed or when cancel() is called. Move-only.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    Subscription(Subscription&& other) noexcept : cancel_(std::move(other.cancel_)) { other.cancel_ = nullptr; }
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            cancel();
            cancel_ = std::move(other.cancel_);
            other.cancel_ = nullptr;
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { cancel(); }

    void cancel() {
        if (cancel_) {
            auto c = std::move(cancel_);
            cancel_ = nullptr;
            c();
        }
    }
    bool active() const { return static_cast<bool>(cancel_); }

private:
    std::function<void()> cancel_;
};

// Broadcast event source. publish() never calls a listener directly: each value is
// queued and delivered from the event loop after the publishing code has finished,
// in publication order across all sources of the thread. Listeners and their
// context objects live on the publishing thread. A listener whose subscription was cancelled,
// or whose context is gone, receives nothing more, even values already queued.
template <typename T>
class EventSource {
public:
    using Listener = std::function<void(const T&)>;

    EventSource() : state_(std::make_shared<State>()) {}
    EventSource(const EventSource&) = delete;
    EventSource& operator=(const EventSource&) = delete;
    ~EventSource() {
        for (auto& entry : state_->entries) entry->active = false;
    }

    [[nodiscard]] Subscription subscribe(QObject* context, Listener listener) {
        auto entry = std::make_shared<Entry>();
        entry->context = context;
        entry->listener = std::move(listener);
        state_->entries.push_back(entry);
        std::weak_ptr<State> weakState = state_;
        std::weak_ptr<Entry> weakEntry = entry;
        return Subscription([weakState, weakEntry] {
            auto entry = weakEntry.lock();
            if (!entry) return;
            entry->active = false;
            if (auto state = weakState.lock()) {
                std::erase(state->entries, entry);
            }
        });
    }

    void publish(const T& value) {
        // Deliveries are only queued here, never run: no listener can change the list
        // while it is walked.
        for (const auto& entry : state_->entries) {
            if (!entry->active || entry->context.isNull()) continue;
            std::weak_ptr<Entry> weakEntry = entry;
            DeferredDelivery::defer([weakEntry, value] {
                auto e = weakEntry.lock();
                if (e && e->active && !e->context.isNull()) e->listener(value);
            });
        }
    }

    int subscriberCount() const { return static_cast<int>(state_->entries.size()); }

private:
    struct Entry {
        QPointer<QObject> context;
        Listener listener;
        bool active = true;
    };
    struct State {
        std::vector<std::shared_ptr<Entry>> entries;
    };
    std::shared_ptr<State> state_;
};

// Observable value in the manner of a value notifier: set() stores the value and,
// when it differs from the previous one, calls the listeners at once.
template <typename T>
class ValueNotifier {
public:
    using Listener = std::function<void()>;

    explicit ValueNotifier(T initial = T{}) : value_(std::move(initial)), listeners_(std::make_shared<Listeners>()) {}
    ValueNotifier(const ValueNotifier&) = delete;
    ValueNotifier& operator=(const ValueNotifier&) = delete;

    const T& value() const { return value_; }
    void set(T value) {
        if (value == value_) return;
        value_ = std::move(value);
        notify();
    }

    [[nodiscard]] Subscription listen(QObject* context, Listener listener) {
        const int id = listeners_->nextId++;
        listeners_->entries.push_back({id, QPointer<QObject>(context), context != nullptr, std::move(listener)});
        std::weak_ptr<Listeners> weak = listeners_;
        return Subscription([weak, id] {
            if (auto l = weak.lock()) {
                std::erase_if(l->entries, [id](const Entry& e) { return e.id == id; });
            }
        });
    }

private:
    struct Entry {
        int id;
        QPointer<QObject> context;
        bool bound;
        Listener listener;
    };
    struct Listeners {
        std::vector<Entry> entries;
        int nextId = 1;
    };

    void notify() {
        const auto entries = listeners_->entries;
        std::weak_ptr<Listeners> weak = listeners_;
        for (const auto& entry : entries) {
            auto live = weak.lock();
            if (!live) return;
            const bool stillListening = std::any_of(live->entries.begin(), live->entries.end(),
                                                    [&](const Entry& e) { return e.id == entry.id; });
            if (!stillListening || (entry.bound && entry.context.isNull())) continue;
            entry.listener();
        }
    }

    T value_;
    std::shared_ptr<Listeners> listeners_;
};

}  // namespace kaleidra
