// Notes: an example extension. It registers the command "Notes: Open", opens a view with a text
// field, a colour picker and two buttons, and keeps the note and the colour in its
// configuration, which the back end stores in this folder's "config.db".
//
// A script talks to the client only through postMessage and onmessage. Requests that expect an
// answer carry a messageId; the answer arrives as a "responseMessage" whose sourceMessageId is
// that id.

var VIEW_ID = "notes-view";
var COMMAND_ID = "example.notes.open";

var state = { note: "", color: "#2f6bd8", saved: "", clicks: 0, viewOpen: false };
var waiting = {};
var nextRequest = 1;

function post(type, data) {
  postMessage({ extensionId: __extensionId, type: type, data: data || {} });
}

// Sends a request and calls `then` with the answer's data.
function request(type, data, then) {
  var id = __extensionId + ":" + nextRequest++;
  waiting[id] = then;
  data.messageId = id;
  post(type, data);
}

function render() {
  post("setViewContents", {
    viewId: VIEW_ID,
    viewContents: {
      type: "div",
      props: {},
      children: [
        { type: "span", props: { text: "Note" } },
        { type: "input", props: { id: "note", value: state.note } },
        { type: "span", props: { text: "Colour" } },
        { type: "colorPicker", props: { id: "color", value: state.color } },
        { type: "button", props: { id: "save", text: "Save note" } },
        { type: "button", props: { id: "count", text: "Count clicks" } },
        {
          type: "span",
          props: { id: "status", text: state.saved ? "Saved: " + state.saved : "Nothing saved yet" },
        },
        { type: "br", props: {} },
        { type: "span", props: { text: "Clicks: " + state.clicks } },
      ],
    },
  });
}

function openView() {
  if (!state.viewOpen) {
    post("createDocumentView", { id: VIEW_ID, caption: "Notes" });
    state.viewOpen = true;
  }
  render();
}

function save() {
  state.saved = state.note;
  post("setConfiguration", { configuration: { note: state.note, color: state.color } });
  log("notes saved: " + state.note);
  render();
}

onmessage = function (event) {
  var msg = JSON.parse(event.data);
  switch (msg.type) {
    case "responseMessage": {
      var then = waiting[msg.sourceMessageId];
      delete waiting[msg.sourceMessageId];
      if (then) then(msg.data || {});
      break;
    }
    case "command":
      if (msg.commandId === COMMAND_ID) openView();
      break;
    case "onInputChange":
      if (msg.id === "note") state.note = msg.value;
      if (msg.id === "color") state.color = msg.value;
      break;
    case "onBtnClick":
      if (msg.id === "save") save();
      if (msg.id === "count") {
        state.clicks++;
        render();
      }
      break;
    case "viewClosed":
      if (msg.viewId === VIEW_ID) state.viewOpen = false;
      break;
  }
};

post("registerCommand", { id: COMMAND_ID, commandName: "Notes: Open", data: {} });
request("getConfiguration", {}, function (data) {
  var c = data.configuration || {};
  state.note = c.note || "";
  state.saved = c.note || "";
  if (c.color) state.color = c.color;
  log("notes configuration read");
});
