#include "shell/desktop/page_bridge.h"

#include "core/json_writer.h"

namespace talu::shell::desktop {

const char* PageBridgeScript() {
  return R"JS((function () {
  "use strict";
  if (window.taluDesktop) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  if (!handlers) return;
  var listeners = Object.create(null);
  function call(name, arg) {
    return handlers[name].postMessage(arg);
  }
  var bridge = {
    Msg: function (text) { return call("Msg", String(text)); },
    ShellMsg: function (text) { return call("ShellMsg", String(text)); },
    GetSavedWindowSize: function () { return call("GetSavedWindowSize", ""); },
    EventsOn: function (name, fn) {
      if (typeof fn !== "function") return function () {};
      var list = listeners[name] || (listeners[name] = []);
      list.push(fn);
      return function () {
        var i = list.indexOf(fn);
        if (i >= 0) list.splice(i, 1);
      };
    },
    EventsOff: function (name) { delete listeners[name]; },
    OnFileDrop: function () {}
  };
  // Delivery of window events from the process; one listener's failure does not keep the
  // event from the others.
  Object.defineProperty(bridge, "__emit", {
    value: function (name, texts) {
      var list = (listeners[name] || []).slice();
      for (var i = 0; i < texts.length; i++) {
        for (var j = 0; j < list.length; j++) {
          try { list[j](texts[i]); } catch (e) { console.error(e); }
        }
      }
    }
  });
  Object.freeze(bridge);
  Object.defineProperty(window, "taluDesktop", { value: bridge, enumerable: true });
})();
)JS";
}

std::string EventScript(std::string_view name, const std::vector<std::string_view>& texts) {
  // The writer's string escapes are safe inside a script: besides what JSON needs, they cover
  // U+2028, U+2029 and bytes that are not UTF-8.
  std::string out;
  // One block for the script: a message text is escaped into it once, never moved again. Its
  // quotes double in size; other escapes are rare in messages.
  size_t want = 64 + name.size();
  for (const auto& t : texts) want += t.size() + t.size() / 8 + 8;
  out.reserve(want);
  out += "window.taluDesktop&&window.taluDesktop.__emit(";
  json::AppendEscaped(out, name);
  out += ",[";
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i) out += ',';
    json::AppendEscaped(out, texts[i]);
  }
  out += "]);";
  return out;
}

}  // namespace talu::shell::desktop
