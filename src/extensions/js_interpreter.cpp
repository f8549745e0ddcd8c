// JavaScriptCore through its GLib API, opened with dlopen on first use. Only the declarations
// of the headers are used: every function is looked up in the library, so the executable
// neither links the engine nor GLib.
#include "extensions/js_interpreter.h"

#include <JavaScriptCore/JSContextRef.h>
#include <dlfcn.h>
#include <jsc/jsc.h>

#include <mutex>

#include "core/log.h"

// Not in the installed headers: the watchdog of a context group, which is how a script that
// never returns is ended.
extern "C" {
typedef bool (*JSShouldTerminateCallback)(JSContextRef ctx, void* context);
}

namespace talu::extensions {
namespace {

constexpr const char* kLibrary = "libjavascriptcoregtk-4.1.so.0";
// How often a running script is checked for a request to stop.
constexpr double kInterruptCheckSeconds = 0.1;

// The engine's functions this file calls.
struct Jsc {
  decltype(&jsc_context_new) context_new = nullptr;
  decltype(&jsc_context_evaluate) context_evaluate = nullptr;
  decltype(&jsc_context_get_exception) context_get_exception = nullptr;
  decltype(&jsc_context_clear_exception) context_clear_exception = nullptr;
  decltype(&jsc_context_set_value) context_set_value = nullptr;
  decltype(&jsc_context_get_value) context_get_value = nullptr;
  decltype(&jsc_exception_to_string) exception_to_string = nullptr;
  decltype(&jsc_value_get_type) value_get_type = nullptr;
  decltype(&jsc_value_new_string) value_new_string = nullptr;
  decltype(&jsc_value_new_string_from_bytes) value_new_string_from_bytes = nullptr;
  decltype(&jsc_value_new_object) value_new_object = nullptr;
  decltype(&jsc_value_new_undefined) value_new_undefined = nullptr;
  decltype(&jsc_value_new_function) value_new_function = nullptr;
  decltype(&jsc_value_object_set_property) value_object_set_property = nullptr;
  decltype(&jsc_value_object_get_property) value_object_get_property = nullptr;
  decltype(&jsc_value_is_function) value_is_function = nullptr;
  decltype(&jsc_value_is_undefined) value_is_undefined = nullptr;
  decltype(&jsc_value_is_null) value_is_null = nullptr;
  decltype(&jsc_value_to_string) value_to_string = nullptr;
  decltype(&jsc_value_to_json) value_to_json = nullptr;
  decltype(&jsc_value_function_callv) value_function_callv = nullptr;
  decltype(&g_object_unref) object_unref = nullptr;
  decltype(&g_free) free = nullptr;
  decltype(&g_bytes_new) bytes_new = nullptr;
  decltype(&g_bytes_unref) bytes_unref = nullptr;
  // Optional: without them a script that never returns cannot be ended.
  JSGlobalContextRef (*context_get_js_context)(JSCContext*) = nullptr;
  JSContextGroupRef (*context_get_group)(JSContextRef) = nullptr;
  void (*group_set_time_limit)(JSContextGroupRef, double, JSShouldTerminateCallback,
                               void*) = nullptr;
};

std::once_flag gLoadOnce;
const Jsc* gJsc = nullptr;
std::string gLoadError;

template <class F>
bool Find(void* handle, const char* name, F& out, std::string& missing) {
  out = reinterpret_cast<F>(dlsym(handle, name));
  if (!out) missing += missing.empty() ? name : std::string(", ") + name;
  return out != nullptr;
}

void Load() {
  void* handle = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    gLoadError = std::string("the JavaScript engine cannot be loaded: ") + (why ? why : kLibrary);
    return;
  }
  static Jsc jsc;
  std::string missing;
#define TALU_FIND(field, name) Find(handle, #name, jsc.field, missing)
  TALU_FIND(context_new, jsc_context_new);
  TALU_FIND(context_evaluate, jsc_context_evaluate);
  TALU_FIND(context_get_exception, jsc_context_get_exception);
  TALU_FIND(context_clear_exception, jsc_context_clear_exception);
  TALU_FIND(context_set_value, jsc_context_set_value);
  TALU_FIND(context_get_value, jsc_context_get_value);
  TALU_FIND(exception_to_string, jsc_exception_to_string);
  TALU_FIND(value_get_type, jsc_value_get_type);
  TALU_FIND(value_new_string, jsc_value_new_string);
  TALU_FIND(value_new_string_from_bytes, jsc_value_new_string_from_bytes);
  TALU_FIND(value_new_object, jsc_value_new_object);
  TALU_FIND(value_new_undefined, jsc_value_new_undefined);
  TALU_FIND(value_new_function, jsc_value_new_function);
  TALU_FIND(value_object_set_property, jsc_value_object_set_property);
  TALU_FIND(value_object_get_property, jsc_value_object_get_property);
  TALU_FIND(value_is_function, jsc_value_is_function);
  TALU_FIND(value_is_undefined, jsc_value_is_undefined);
  TALU_FIND(value_is_null, jsc_value_is_null);
  TALU_FIND(value_to_string, jsc_value_to_string);
  TALU_FIND(value_to_json, jsc_value_to_json);
  TALU_FIND(value_function_callv, jsc_value_function_callv);
  TALU_FIND(object_unref, g_object_unref);
  TALU_FIND(free, g_free);
  TALU_FIND(bytes_new, g_bytes_new);
  TALU_FIND(bytes_unref, g_bytes_unref);
#undef TALU_FIND
  if (!missing.empty()) {
    gLoadError = "the JavaScript engine lacks " + missing;
    return;
  }
  std::string optional;
  Find(handle, "_Z22jscContextGetJSContextP11_JSCContext", jsc.context_get_js_context, optional);
  Find(handle, "JSContextGetGroup", jsc.context_get_group, optional);
  Find(handle, "JSContextGroupSetExecutionTimeLimit", jsc.group_set_time_limit, optional);
  if (!optional.empty())
    LOG_WARN("Extension scripts that never return cannot be stopped (missing {})", optional);
  gJsc = &jsc;
}

// The engine, opened once per process; null with gLoadError set when it cannot be.
const Jsc* Engine() {
  std::call_once(gLoadOnce, Load);
  return gJsc;
}

// A value of the engine, released when it goes out of scope.
class Ref {
 public:
  Ref() = default;
  explicit Ref(gpointer p) : p_(p) {}
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Ref& operator=(Ref&& o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~Ref() {
    if (p_) gJsc->object_unref(p_);
  }
  JSCValue* value() const { return static_cast<JSCValue*>(p_); }
  JSCContext* context() const { return static_cast<JSCContext*>(p_); }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  gpointer p_ = nullptr;
};

std::string TakeText(char* text) {
  if (!text) return {};
  std::string out(text);
  gJsc->free(text);
  return out;
}

class JscInterpreter final : public Interpreter {
 public:
  JscInterpreter(const Jsc& e, std::string id, InterpreterHooks hooks)
      : e_(e), id_(std::move(id)), hooks_(std::move(hooks)), ctx_(e.context_new()) {
    if (e_.context_get_js_context && e_.context_get_group && e_.group_set_time_limit) {
      JSGlobalContextRef js = e_.context_get_js_context(ctx_.context());
      if (js)
        e_.group_set_time_limit(e_.context_get_group(js), kInterruptCheckSeconds,
                                &JscInterpreter::ShouldTerminate, this);
    }
    // The id is a value: no text of it ever becomes part of a script.
    Ref idValue(e_.value_new_string(ctx_.context(), id_.c_str()));
    e_.context_set_value(ctx_.context(), "__extensionId", idValue.value());
    Install("log", G_CALLBACK(&JscInterpreter::LogCallback));
    Install("postMessage", G_CALLBACK(&JscInterpreter::PostCallback));
    // Calls a function with `this` undefined; kept by the host, never visible to the script.
    caller_ = Ref(e_.context_evaluate(
        ctx_.context(), "(function (f, a) { 'use strict'; return f.call(undefined, a); })", -1));
  }

  ~JscInterpreter() override {
    caller_ = Ref();
    ctx_ = Ref();
  }

  Status Run(std::string_view script) override {
    if (stop_) return Fail("the script was stopped");
    Ref result(
        e_.context_evaluate(ctx_.context(), script.data(), static_cast<gssize>(script.size())));
    return TakeException();
  }

  Status CallOnMessage(std::string_view text) override {
    if (stop_) return Fail("the script was stopped");
    Ref onmessage(e_.context_get_value(ctx_.context(), "onmessage"));
    if (!onmessage || !e_.value_is_function(onmessage.value()))
      return Fail("onmessage is not a function");
    GBytes* bytes = e_.bytes_new(text.data(), text.size());
    Ref data(e_.value_new_string_from_bytes(ctx_.context(), bytes));
    e_.bytes_unref(bytes);
    Ref wrapper(e_.value_new_object(ctx_.context(), nullptr, nullptr));
    e_.value_object_set_property(wrapper.value(), "data", data.value());
    JSCValue* args[] = {onmessage.value(), wrapper.value()};
    Ref result(e_.value_function_callv(caller_.value(), 2, args));
    return TakeException();
  }

  void Interrupt() override { stop_ = true; }

 private:
  void Install(const char* name, GCallback callback) {
    Ref fn(e_.value_new_function(ctx_.context(), name, callback, this, nullptr, G_TYPE_NONE, 1,
                                 e_.value_get_type()));
    e_.context_set_value(ctx_.context(), name, fn.value());
  }

  // The pending error of the last call, cleared; Ok when there is none.
  Status TakeException() {
    JSCException* exception = e_.context_get_exception(ctx_.context());
    if (!exception) return Ok();
    std::string text = TakeText(e_.exception_to_string(exception));
    e_.context_clear_exception(ctx_.context());
    return Fail("{}", text.empty() ? "the script threw an error" : text);
  }

  // A string property of an object, or "" when it is absent or not a string.
  std::string StringProperty(JSCValue* object, const char* name) {
    Ref v(e_.value_object_get_property(object, name));
    if (!v || e_.value_is_undefined(v.value()) || e_.value_is_null(v.value())) return {};
    return TakeText(e_.value_to_string(v.value()));
  }

  static void LogCallback(JSCValue* value, gpointer self) {
    auto* me = static_cast<JscInterpreter*>(self);
    std::string text = TakeText(me->e_.value_to_string(value));
    // A value whose conversion throws (a Symbol, say) is logged as the error instead.
    if (auto err = me->TakeException(); !err) text = err.error().Message();
    if (me->hooks_.log) me->hooks_.log(text);
  }

  static void PostCallback(JSCValue* message, gpointer self) {
    auto* me = static_cast<JscInterpreter*>(self);
    const Jsc& e = me->e_;
    PostedMessage posted;
    if (message && !e.value_is_undefined(message) && !e.value_is_null(message)) {
      posted.extensionId = me->StringProperty(message, "extensionId");
      posted.type = me->StringProperty(message, "type");
      Ref data(e.value_object_get_property(message, "data"));
      if (data && !e.value_is_undefined(data.value()))
        posted.dataJson = TakeText(e.value_to_json(data.value(), 0));
    }
    // A value without a JSON form (a cycle) leaves `data` empty rather than failing the script.
    (void)me->TakeException();
    if (me->hooks_.post) me->hooks_.post(std::move(posted));
  }

  static bool ShouldTerminate(JSContextRef, void* self) {
    return static_cast<JscInterpreter*>(self)->stop_.load();
  }

  const Jsc& e_;
  std::string id_;
  InterpreterHooks hooks_;
  Ref ctx_;
  Ref caller_;
  std::atomic<bool> stop_{false};
};

}  // namespace

Result<std::unique_ptr<Interpreter>> NewInterpreter(const std::string& extensionId,
                                                    InterpreterHooks hooks) {
  const Jsc* e = Engine();
  if (!e) return Fail("{}", gLoadError);
  return std::make_unique<JscInterpreter>(*e, extensionId, std::move(hooks));
}

bool EngineLoaded() {
  return gJsc != nullptr;
}

}  // namespace talu::extensions
