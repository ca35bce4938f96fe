// A callback that is used only while the call that takes it runs, for code that should not be a template.
#pragma once

#include <type_traits>
#include <utility>

namespace lumvo::inline base {

template <class Signature>
class FunctionView;

template <class Return, class... Parameters>
class FunctionView<Return(Parameters...)> {
 public:
  template <class Callable>
    requires std::is_class_v<Callable> && std::is_invocable_r_v<Return, const Callable&, Parameters...>
  FunctionView(const Callable& callable [[clang::lifetimebound]])
      : callable_(&callable), call_([](const void* target, Parameters... arguments) -> Return {
          return (*static_cast<const Callable*>(target))(std::forward<Parameters>(arguments)...);
        }) {}

  Return operator()(Parameters... arguments) const { return call_(callable_, std::forward<Parameters>(arguments)...); }

 private:
  const void* callable_;
  Return (*call_)(const void*, Parameters...);
};

}  // namespace lumvo::inline base
