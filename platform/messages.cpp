// Queues, posting and sending. Main-thread windows are served by the Qt event
// queue (one posted event per message keeps their order); every other thread
// that owns object windows has a queue of its own.
#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <condition_variable>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <set>

#include "internal.h"

namespace pf {

namespace {

// Carries messages to window procedures on the thread that owns each window. A window with a null
// `queue` belongs to the main thread: its messages travel as MessageEvents to the Dispatcher. Any
// other window has a Queue, drained by RunMessageLoop or ProcessPendingMessages on its own thread.
// Both ways end in Deliver, which looks the window up in `g_live` first. Initialize has to come
// first, on the thread that is to be the main one, since it records that thread and creates the
// Dispatcher.
std::mutex g_registryMutex;
std::set<Window> g_live;
std::thread::id g_mainThread;

struct Item {
  Window window;
  uint32_t msg;
  Param p1, p2;
  // Points at a promise on the sender's stack; the sender stays blocked in SendMsg until the
  // receiver sets it.
  std::promise<Result>* reply;  // set for a message sent from another thread
};

constexpr QEvent::Type kMessageEvent = static_cast<QEvent::Type>(QEvent::User + 1);

struct MessageEvent : QEvent {
  explicit MessageEvent(const Item& i) : QEvent(kMessageEvent), item(i) {}
  Item item;
};

// The main thread's loops, innermost last; kMsgQuit ends the innermost.
std::vector<QEventLoop*> g_loops;
// Quits that arrived while no loop was running; RunMessageLoop uses up one of them and returns at
// once.
int g_pendingQuits = 0;

Result Deliver(const Item& i) {
  // The window may have gone between queuing and delivery; the message then yields 0.
  if (!IsAlive(i.window)) return 0;
  return i.window->proc ? i.window->proc(i.window, i.msg, i.p1, i.p2) : DefWindowProc(i.window, i.msg, i.p1, i.p2);
}

class Dispatcher : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() != kMessageEvent) return QObject::event(e);
    const Item& i = static_cast<MessageEvent*>(e)->item;
    // Only a quit without a window ends a loop; kMsgQuit addressed to a window goes to its
    // procedure.
    if (i.msg == kMsgQuit && i.window == nullptr) {
      if (!g_loops.empty()) {
        g_loops.back()->quit();
      } else {
        ++g_pendingQuits;
      }
      return true;
    }
    Result r = Deliver(i);
    // Answered even when the window was gone, or the sender would wait forever.
    if (i.reply) i.reply->set_value(r);
    return true;
  }
};

Dispatcher* g_dispatcher = nullptr;

}  // namespace

struct Queue {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<Item> items;
  void Push(const Item& i) {
    {
      std::lock_guard lock(mutex);
      items.push_back(i);
    }
    ready.notify_one();
  }
  bool Pop(Item* out, bool wait) {
    std::unique_lock lock(mutex);
    // The predicate covers items pushed before the wait and wakeups without an item, so a waiting
    // Pop returns only with an item.
    if (wait) ready.wait(lock, [&] { return !items.empty(); });
    if (items.empty()) return false;
    *out = items.front();
    items.pop_front();
    return true;
  }
};

namespace {

// A thread's queue ends with the thread; its windows stop taking messages then.
struct QueueHolder {
  std::unique_ptr<Queue> queue;
  // Runs before the `queue` member is destroyed, so the address compared below still identifies
  // this thread's windows.
  ~QueueHolder() {
    if (!queue) return;
    std::lock_guard lock(g_registryMutex);
    for (auto it = g_live.begin(); it != g_live.end();) {
      if ((*it)->queue == queue.get()) {
        delete *it;
        it = g_live.erase(it);
      } else {
        ++it;
      }
    }
  }
};
thread_local QueueHolder t_queue;

Queue* ThisThreadQueue() {
  if (!t_queue.queue) t_queue.queue = std::make_unique<Queue>();
  return t_queue.queue.get();
}
}  // namespace

bool Initialize(int& argc, char** argv) {
  if (!QApplication::instance()) new QApplication(argc, argv);
  g_mainThread = std::this_thread::get_id();
  // The Dispatcher belongs to the thread that creates it, and Qt delivers its posted events there.
  if (!g_dispatcher) g_dispatcher = new Dispatcher;
  return true;
}

bool IsMainThread() { return std::this_thread::get_id() == g_mainThread; }

void Register(Window w) {
  std::lock_guard lock(g_registryMutex);
  g_live.insert(w);
}
void Unregister(Window w) {
  std::lock_guard lock(g_registryMutex);
  g_live.erase(w);
}
// Looks the pointer up without following it, so it can be asked about a window already freed.
bool IsAlive(Window w) {
  std::lock_guard lock(g_registryMutex);
  return g_live.count(w) != 0;
}

// On the main thread `fn` runs directly, because a blocking queued call to one's own thread would
// deadlock. Without `wait` a call from elsewhere returns before `fn` runs, so `fn` must hold
// copies, not references to the caller's locals.
void OnMainThread(const std::function<void()>& fn, bool wait) {
  if (IsMainThread()) {
    fn();
  } else {
    QMetaObject::invokeMethod(g_dispatcher, fn, wait ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
  }
}

Window CreateObjectWindow(WindowProc proc, Param createData) {
  auto* w = new WindowObject;
  w->kind = Kind::Object;
  w->proc = proc;
  w->thread = std::this_thread::get_id();
  w->queue = IsMainThread() ? nullptr : ThisThreadQueue();
  // Registered before kMsgCreate, so the procedure can already post to its own window.
  Register(w);
  CallProc(proc, w, kMsgCreate, createData, 0);
  return w;
}

bool PostMsg(Window window, uint32_t msg, Param p1, Param p2) {
  if (!IsAlive(window)) return false;
  Item i{window, msg, p1, p2, nullptr};
  if (window->queue) {
    window->queue->Push(i);
  } else {
    QCoreApplication::postEvent(g_dispatcher, new MessageEvent(i));
  }
  return true;
}

Result SendMsg(Window window, uint32_t msg, Param p1, Param p2) {
  if (!IsAlive(window)) return 0;
  // On the owning thread the procedure is called directly; queuing and then waiting would block
  // the only thread able to answer.
  if (window->thread == std::this_thread::get_id()) return Deliver({window, msg, p1, p2, nullptr});
  std::promise<Result> reply;
  std::future<Result> answer = reply.get_future();
  Item i{window, msg, p1, p2, &reply};
  if (window->queue) {
    window->queue->Push(i);
  } else {
    QCoreApplication::postEvent(g_dispatcher, new MessageEvent(i));
  }
  // Blocks until the owner's thread takes the message from its queue, so that thread has to be
  // serving messages.
  return answer.get();
}

void PostQuit(Window window) {
  // Queued like any message, so those posted earlier to the same thread are handled first.
  Item i{nullptr, kMsgQuit, 0, 0, nullptr};
  if (window && window->queue) {
    window->queue->Push(i);
  } else {
    QCoreApplication::postEvent(g_dispatcher, new MessageEvent(i));
  }
}

void RunMessageLoop() {
  if (IsMainThread()) {
    if (g_pendingQuits > 0) {
      --g_pendingQuits;
      return;
    }
    QEventLoop loop;
    // Loops can nest; the Dispatcher quits the last one here, and the outer ones go on.
    g_loops.push_back(&loop);
    loop.exec();
    g_loops.pop_back();
    return;
  }
  Queue* q = ThisThreadQueue();
  Item i;
  while (q->Pop(&i, true)) {
    if (i.msg == kMsgQuit && i.window == nullptr) break;
    Result r = Deliver(i);
    if (i.reply) i.reply->set_value(r);
  }
}

// Checks `done` about every 20 ms while events are served. This loop is not entered in `g_loops`,
// so a quit arriving meanwhile goes to the loop beneath it or is counted as pending.
void ServeMessagesUntil(const std::function<bool()>& done) {
  if (done()) return;
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  poll.start(20);
  loop.exec();
}

void ProcessPendingMessages() {
  if (IsMainThread()) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return;
  }
  Queue* q = ThisThreadQueue();
  Item i;
  while (q->Pop(&i, false)) {
    Result r = Deliver(i);
    if (i.reply) i.reply->set_value(r);
  }
}

Result CallProc(WindowProc proc, Window window, uint32_t msg, Param p1, Param p2) {
  return proc ? proc(window, msg, p1, p2) : DefWindowProc(window, msg, p1, p2);
}

WindowProc SubclassWindow(Window window, WindowProc proc) {
  WindowProc old = window->proc;
  // The old procedure is returned so that the new one can pass messages on to it.
  window->proc = proc;
  if (window->kind == Kind::Frame) ApplyTrackInfo(window);
  return old;
}

}  // namespace pf
