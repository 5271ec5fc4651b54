#pragma once
// A route of any application type, boxed, and the route stack of such
// routes. The navigation view's machinery is compiled once, in the pieces
// library, over boxed routes; the typed `Nav<Route>` boxes what the
// application gives it (routes, the route stack signal, the callables that
// take routes) and calls it. So what an application compiles for its view
// is the boxing, not the view.
//
// A boxed route keeps its key (`path()`) beside the value, so comparing and
// hashing keys costs no call into the application's type. Two boxed routes
// are equal when they hold the same type and its equality says so; a boxed
// route is immutable and shared by its copies.

#include <concepts>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

#include "vesk/core/text.h"
#include "vesk/reactive/signal.h"

namespace vesk_pieces {

class AnyRoute {
public:
    // The empty route: no application route. Only a stack of boxed routes
    // made without a typed signal answers it as its default route.
    AnyRoute() = default;

    template <typename Route>
        requires(!std::same_as<std::remove_cvref_t<Route>, AnyRoute>)
    static AnyRoute box(Route route) {
        AnyRoute out;
        out.held_ = std::make_shared<const Typed<std::remove_cvref_t<Route>>>(std::move(route));
        return out;
    }

    // The boxed value; the type must be the boxed one (checked: a wrong
    // type is a programming error and ends the process).
    template <typename Route>
    const Route& get() const {
        if (!held_ || held_->type() != typeid(Route)) wrong_type();
        return static_cast<const Typed<Route>&>(*held_).value;
    }
    // The boxed value, or the type's default value for the empty route.
    template <typename Route>
    Route unbox() const {
        if (!held_) return Route();
        return get<Route>();
    }

    bool empty() const { return held_ == nullptr; }
    std::string_view path() const { return held_ ? std::string_view(held_->key) : std::string_view(); }
    std::optional<vesk_core::Text> title() const { return held_ ? held_->title() : std::nullopt; }
    // Equal to its type's default value; the empty route counts as one.
    bool is_default() const { return !held_ || held_->is_default(); }
    // Never parses: a boxed route's type is known only to its stack
    // (AnyRouteStack::parse). Present so that boxed routes are routes.
    static std::optional<AnyRoute> parse(std::string_view) { return std::nullopt; }

    friend bool operator==(const AnyRoute& a, const AnyRoute& b) {
        if (a.held_ == b.held_) return true;
        if (!a.held_ || !b.held_) return false;
        return a.held_->key == b.held_->key && a.held_->equals(*b.held_);
    }

private:
    struct Held {
        explicit Held(std::string k) : key(std::move(k)) {}
        virtual ~Held() = default;
        virtual const std::type_info& type() const = 0;
        virtual bool equals(const Held& other) const = 0;
        virtual std::optional<vesk_core::Text> title() const = 0;
        virtual bool is_default() const = 0;
        const std::string key;
    };
    template <typename Route>
    struct Typed final : Held {
        explicit Typed(Route r) : Held(std::string(std::string_view(r.path()))), value(std::move(r)) {}
        const std::type_info& type() const override { return typeid(Route); }
        bool equals(const Held& other) const override {
            return other.type() == typeid(Route) && static_cast<const Typed&>(other).value == value;
        }
        std::optional<vesk_core::Text> title() const override { return value.title(); }
        bool is_default() const override { return value == Route(); }
        const Route value;
    };

    [[noreturn]] static void wrong_type();

    std::shared_ptr<const Held> held_;
};

// The route stack signal of a view, its route type erased: reads box the
// typed signal's routes, writes unbox them. It also knows its type's
// default route (what an empty stack shows) and parses stored keys. Made
// from a vector instead, it is a stack of boxed routes of its own whose
// default route is the empty one and which parses nothing.
class AnyRouteStack {
public:
    template <typename Route>
        requires(!std::same_as<Route, AnyRoute>)
    explicit AnyRouteStack(vesk_reactive::Signal<std::vector<Route>> typed)
        : access_(std::make_shared<const TypedAccess<Route>>(typed)) {}
    explicit AnyRouteStack(std::vector<AnyRoute> initial);

    std::vector<AnyRoute> get() const { return access_->get(); }
    std::vector<AnyRoute> get_untracked() const;
    void set(std::vector<AnyRoute> routes) const { access_->set(std::move(routes)); }
    AnyRoute default_route() const { return access_->default_route(); }
    std::optional<AnyRoute> parse(std::string_view text) const { return access_->parse(text); }

private:
    struct Access {
        virtual ~Access() = default;
        virtual std::vector<AnyRoute> get() const = 0;  // tracked
        virtual void set(std::vector<AnyRoute> routes) const = 0;
        virtual AnyRoute default_route() const = 0;
        virtual std::optional<AnyRoute> parse(std::string_view text) const = 0;
    };
    template <typename Route>
    struct TypedAccess final : Access {
        explicit TypedAccess(vesk_reactive::Signal<std::vector<Route>> s) : signal(s) {}
        std::vector<AnyRoute> get() const override {
            const std::vector<Route> routes = signal.get();
            std::vector<AnyRoute> out;
            out.reserve(routes.size());
            for (const Route& route : routes) out.push_back(AnyRoute::box(route));
            return out;
        }
        void set(std::vector<AnyRoute> routes) const override {
            std::vector<Route> out;
            out.reserve(routes.size());
            for (const AnyRoute& route : routes) out.push_back(route.unbox<Route>());
            signal.set(std::move(out));
        }
        AnyRoute default_route() const override { return AnyRoute::box(Route()); }
        std::optional<AnyRoute> parse(std::string_view text) const override {
            std::optional<Route> parsed = Route::parse(text);
            if (!parsed) return std::nullopt;
            return AnyRoute::box(std::move(*parsed));
        }
        vesk_reactive::Signal<std::vector<Route>> signal;
    };
    struct OwnAccess;

    std::shared_ptr<const Access> access_;
};

// The route stack type of a route type: the application's signal, or the
// erased stack for boxed routes.
template <typename Route>
struct RouteStackOf {
    using type = vesk_reactive::Signal<std::vector<Route>>;
};
template <>
struct RouteStackOf<AnyRoute> {
    using type = AnyRouteStack;
};
template <typename Route>
using RouteStack = typename RouteStackOf<Route>::type;

// What an empty stack shows: the route type's default value.
template <typename Route>
Route default_route_of(const vesk_reactive::Signal<std::vector<Route>>&) {
    return Route();
}
inline AnyRoute default_route_of(const AnyRouteStack& stack) { return stack.default_route(); }

template <typename Route>
bool is_default_route(const Route& route) {
    return route == Route();
}
inline bool is_default_route(const AnyRoute& route) { return route.is_default(); }

// A stored key parsed into a route of the stack's type.
template <typename Route>
std::optional<Route> parse_route_of(const vesk_reactive::Signal<std::vector<Route>>&, std::string_view text) {
    return Route::parse(text);
}
inline std::optional<AnyRoute> parse_route_of(const AnyRouteStack& stack, std::string_view text) {
    return stack.parse(text);
}

// A fresh stack of the route type, holding `routes`.
template <typename Route>
RouteStack<Route> make_route_stack(std::vector<Route> routes) {
    return RouteStack<Route>(std::move(routes));
}

}  // namespace vesk_pieces
