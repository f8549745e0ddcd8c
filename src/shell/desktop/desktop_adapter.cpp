#include "shell/desktop/desktop_adapter.h"

#include "c2s/message_broker.h"
#include "shell/desktop/call_thread.h"
#include "shell/desktop/desktop_window.h"

namespace talu::shell::desktop {

struct DesktopAdapter::Outbox {
  std::mutex writeMu;  // guards texts and posted; held while a message is queued, never while
                       // the page receives it
  std::vector<SharedText> texts;
  bool posted = false;              // a drain is waiting on the main loop
  DesktopWindow* window = nullptr;  // main thread only

  // Delivers everything queued so far, in order, in one script. Main thread.
  static void Drain(const std::shared_ptr<Outbox>& box) {
    std::vector<SharedText> batch;
    {
      std::lock_guard lk(box->writeMu);
      batch.swap(box->texts);
      box->posted = false;
    }
    if (!box->window) return;
    std::vector<std::string_view> views;
    views.reserve(batch.size());
    for (const auto& t : batch) views.push_back(t.text);
    box->window->EmitMsgEvents(views);
  }
};

DesktopAdapter::DesktopAdapter()
    : outbox_(std::make_shared<Outbox>()), calls_(std::make_unique<CallThread>()) {}

DesktopAdapter::~DesktopAdapter() {
  outbox_->window = nullptr;
  window_.reset();
  calls_.reset();  // finishes the call in progress, which may still use app_
}

void DesktopAdapter::SendToClient(const std::string& text) {
  SendShared(SharedText::Copy(text));
}

void DesktopAdapter::SendShared(const SharedText& text) {
  bool post = false;
  {
    std::lock_guard lk(outbox_->writeMu);
    outbox_->texts.push_back(text);
    post = !std::exchange(outbox_->posted, true);
  }
  if (post) PostToMainLoop([box = outbox_] { Outbox::Drain(box); });
}

void DesktopAdapter::SetMessageBroker(c2s::MessageBroker* broker) {
  mb_ = broker;
  broker->SetBroadcastCallback([this](const std::string& t) { SendToClient(t); });
  broker->SetBroadcastSharedCallback([this](const SharedText& t) { SendShared(t); });
  app_.workspace = &broker->workspace();
  app_.broker = broker;
  app_.cb = [this, broker](const std::string& text) { broker->DispatchMsg(text); };
}

void DesktopAdapter::Shutdown() {
  if (window_) window_->Close();
}

DesktopWindow& DesktopAdapter::OpenWindow() {
  window_ = std::make_unique<DesktopWindow>(app_, *calls_);
  outbox_->window = window_.get();
  window_->SetOnClosed([box = outbox_] { box->window = nullptr; });
  window_->Show();
  return *window_;
}

int DesktopAdapter::Start() {
  DesktopWindow& window = window_ ? *window_ : OpenWindow();
  window.SetOnClosed([box = outbox_] {
    box->window = nullptr;
    QuitMainLoop();
  });
  RunMainLoop();
  return 0;
}

}  // namespace talu::shell::desktop
