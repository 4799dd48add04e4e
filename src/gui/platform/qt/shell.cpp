#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QBackingStore>
#include <QClipboard>
#include <QCursor>
#include <QExposeEvent>
#include <QApplication>
#include <QGuiApplication>
#include <QInputMethod>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QPalette>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>
#include <QtMath>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "gui/platform/display.hpp"
#include "gui/platform/qt/qt_accessibility.hpp"
#include "gui/platform/qt/desktop_settings.hpp"
#include "gui/platform/qt/dbus_menu.hpp"
#include "gui/platform/qt/file_chooser.hpp"
#include "gui/platform/qt/gl_window.hpp"
#include "gui/platform/qt/qt.hpp"
#include "gui/platform/qt/qt_renderer.hpp"

namespace rudivedava::gui::platform::qt {

namespace {

NamedKey named(int key) {
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return NamedKey::enter;
    case Qt::Key_Escape: return NamedKey::escape;
    case Qt::Key_Space: return NamedKey::space;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return NamedKey::tab;
    case Qt::Key_Backspace: return NamedKey::backspace;
    case Qt::Key_Delete: return NamedKey::delete_;
    case Qt::Key_Insert: return NamedKey::insert;
    case Qt::Key_Left: return NamedKey::arrow_left;
    case Qt::Key_Right: return NamedKey::arrow_right;
    case Qt::Key_Up: return NamedKey::arrow_up;
    case Qt::Key_Down: return NamedKey::arrow_down;
    case Qt::Key_Home: return NamedKey::home;
    case Qt::Key_End: return NamedKey::end;
    case Qt::Key_PageUp: return NamedKey::page_up;
    case Qt::Key_PageDown: return NamedKey::page_down;
    case Qt::Key_Shift: return NamedKey::shift;
    case Qt::Key_Control: return NamedKey::control;
    case Qt::Key_Alt: return NamedKey::alt;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R: return NamedKey::meta;
    case Qt::Key_CapsLock: return NamedKey::caps_lock;
    default:
      if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return static_cast<NamedKey>(static_cast<int>(NamedKey::f1) + key - Qt::Key_F1);
      return NamedKey::other;
  }
}

// Qt reports the key of the US layout position for letters, digits and a
// few punctuation keys on most layouts; that stands in for the position code.
PhysicalKey physical(int key) {
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return static_cast<PhysicalKey>(static_cast<int>(PhysicalKey::digit0) + key - Qt::Key_0);
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<PhysicalKey>(static_cast<int>(PhysicalKey::key_a) + key - Qt::Key_A);
  if (key == Qt::Key_Equal) return PhysicalKey::equal;
  if (key == Qt::Key_Minus) return PhysicalKey::minus;
  if (key == Qt::Key_Slash) return PhysicalKey::slash;
  return PhysicalKey::unidentified;
}

Modifiers modifiers(Qt::KeyboardModifiers m) {
  return {m.testFlag(Qt::ShiftModifier), m.testFlag(Qt::ControlModifier), m.testFlag(Qt::AltModifier),
          m.testFlag(Qt::MetaModifier)};
}

bool is_named(int key) {
  return key == Qt::Key_Space || (key >= Qt::Key_Escape && key <= Qt::Key_ScrollLock) ||
         (key >= Qt::Key_F1 && key <= Qt::Key_F35) || (key >= Qt::Key_Super_L && key <= Qt::Key_Direction_R);
}

MouseButton button(Qt::MouseButton b) {
  switch (b) {
    case Qt::LeftButton: return MouseButton::left;
    case Qt::RightButton: return MouseButton::right;
    case Qt::MiddleButton: return MouseButton::middle;
    default: return MouseButton::other;
  }
}

Qt::CursorShape cursor(CursorShape s) {
  switch (s) {
    case CursorShape::arrow: return Qt::ArrowCursor;
    case CursorShape::pointer: return Qt::PointingHandCursor;
    case CursorShape::text: return Qt::IBeamCursor;
    case CursorShape::grab: return Qt::OpenHandCursor;
    case CursorShape::grabbing: return Qt::ClosedHandCursor;
    case CursorShape::resize_horizontal: return Qt::SizeHorCursor;
    case CursorShape::resize_vertical: return Qt::SizeVerCursor;
    case CursorShape::not_allowed: return Qt::ForbiddenCursor;
    case CursorShape::crosshair: return Qt::CrossCursor;
    case CursorShape::resize_rising: return Qt::SizeBDiagCursor;
    case CursorShape::resize_falling: return Qt::SizeFDiagCursor;
  }
  return Qt::ArrowCursor;
}

}  // namespace

class QtClipboard final : public platform::Clipboard {
 public:
  std::optional<std::string> text() override {
    auto t = QGuiApplication::clipboard()->text();
    if (t.isNull()) return std::nullopt;
    return t.toStdString();
  }
  void set_text(const std::string& text) override { QGuiApplication::clipboard()->setText(QString::fromStdString(text)); }
};

class Window;

struct Shell::Impl {
  Shell* self = nullptr;
  std::unique_ptr<QGuiApplication> app;
  HarfBuzzShaper shaper;
  RawFonts fonts;
  EnlargedPictures enlarged;
  RoundedFills rounded;
  RunPictures runs;
  QtClipboard clip;
  PortalFileChooser dialogs;
  std::unique_ptr<DbusMenu> global_menu;  // after the application, before it ends
  Publisher access;
  EventHandler* handler = nullptr;
  std::map<WindowId, Window*> windows;
  WindowId next_id = 1;
  std::map<TimerId, QTimer*> timers;
  TimerId next_timer = 1;
  std::optional<DesktopSettings> desktop;  // made on first use, after the application exists
  std::unique_ptr<QAbstractNativeEventFilter> destroyed;  // windows the X server destroyed

  explicit Impl(const FontFiles& f) : shaper(f), access(*this) {}
  void send(WindowId w, WindowEvent e) {
    if (handler) handler->on_event({w, std::move(e)});
  }
  Window* find(WindowId id) const {
    auto it = windows.find(id);
    return it == windows.end() ? nullptr : it->second;
  }
  QWindow* qwindow(WindowId id) const;
};

class Window final : public QWindow {
 public:
  Window(Shell::Impl& shell, WindowId id) : shell_(shell), id_(id), store_(new QBackingStore(this)) {}
  ~Window() override { delete store_; }  // QBackingStore is not a QObject
  WindowId id() const { return id_; }
  QAccessibleInterface* accessibleRoot() const override { return shell_.access.root(id_); }
  void set_ime_area(std::optional<Rect> r) {
    ime_ = r;
    QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle | Qt::ImEnabled);
  }

  // Repaints what changed since the last frame (the handler's damage), or
  // the whole window when asked, when the surface is new or resized, or when
  // the handler cannot tell. The picture persists between paints, so only
  // the damaged region is drawn and flushed. On the raster surface it is
  // drawn straight into the backing store (a copy of the region through a
  // frame of our own cost as much as drawing it); on the GPU surface into
  // the frame the compositor uploads.
  void paint(bool whole = false) {
    if (!isExposed() && !QGuiApplication::platformName().startsWith("offscreen")) return;
    const qreal dpr = devicePixelRatio();
    const QSize device(std::max(1, qRound(width() * dpr)), std::max(1, qRound(height() * dpr)));
    if (gl_) {
      if (frame_.size() != device || frame_.devicePixelRatio() != dpr) {
        frame_ = QImage(device, QImage::Format_ARGB32_Premultiplied);
        frame_.setDevicePixelRatio(dpr);
        whole = true;
      }
    } else {
      // A resized store keeps nothing of what was drawn into it.
      store_->resize(size());
      if (store_device_ != device || store_dpr_ != dpr) {
        store_device_ = device;
        store_dpr_ = dpr;
        whole = true;
      }
    }
    const QRect all(QPoint(0, 0), size());
    std::optional<std::vector<Rect>> damage;
    if (!whole && shell_.handler) damage = shell_.handler->damage(id_);
    QRegion region;
    if (damage) {
      for (const auto& r : *damage) {
        const int l = static_cast<int>(std::floor(r.x)), top = static_cast<int>(std::floor(r.y));
        region += QRect(l, top, static_cast<int>(std::ceil(r.right())) - l, static_cast<int>(std::ceil(r.bottom())) - top)
                      .intersected(all);
      }
      if (region.isEmpty()) return;  // nothing changed since the last frame
    } else {
      region = all;
    }
    last_painted_ = region.boundingRect();
    if (!gl_) {
      store_->beginPaint(region);
      draw_into(*store_->paintDevice(), region, damage.has_value(), nullptr, kept_pixels(*store_->paintDevice()));
      store_->endPaint();
      store_->flush(region);
      return;
    }
    std::vector<GpuPicture> painted;
    draw_into(frame_, region, damage.has_value(), &painted, true);
    // A picture under several of the rectangles was met under each.
    for (auto it = painted.begin(); it != painted.end(); ++it)
      painted.erase(std::remove_if(std::next(it), painted.end(), [&](const GpuPicture& p) { return same_picture(p, *it); }),
                    painted.end());
    keep_pictures(std::move(painted), region, whole || !damage);
    const QRect changed(QPoint(qFloor(last_painted_.x() * dpr), qFloor(last_painted_.y() * dpr)),
                        QPoint(qCeil((last_painted_.right() + 1) * dpr) - 1, qCeil((last_painted_.bottom() + 1) * dpr) - 1));
    if (gl_->present(*this, frame_, changed, pictures_)) return;
    lose_gpu();
  }
  // The window as it shows, in device pixels.
  std::optional<Image> picture() {
    if (gl_) {
      if (frame_.isNull()) return std::nullopt;
      if (auto shown = composite()) return from_qimage(*shown, picture_rows_);
      return from_qimage(frame_, picture_rows_);
    }
    if (store_device_.isEmpty()) return std::nullopt;
    // Read where it was drawn: an empty paint opens the store's pixels
    // without changing them.
    std::optional<Image> out;
    store_->beginPaint(QRegion());
    if (QPaintDevice* device = store_->paintDevice(); device && device->devType() == QInternal::Image) {
      const auto& shown = *static_cast<const QImage*>(device);
      const bool fits = shown.width() >= store_device_.width() && shown.height() >= store_device_.height();
      // An opaque store keeps every alpha byte at 255: its words read as
      // premultiplied ARGB as they are.
      if (fits && (shown.format() == QImage::Format_RGB32 || shown.format() == QImage::Format_ARGB32_Premultiplied))
        out = from_qimage(QImage(shown.constBits(), store_device_.width(), store_device_.height(), shown.bytesPerLine(),
                                 QImage::Format_ARGB32_Premultiplied),
                          picture_rows_);
    }
    store_->endPaint();
    if (out) return out;
    // A store that cannot be read: what it shows, drawn again whole.
    QImage whole(store_device_, QImage::Format_ARGB32_Premultiplied);
    whole.setDevicePixelRatio(store_dpr_);
    draw_into(whole, QRect(QPoint(0, 0), size()), false, nullptr, false);
    return from_qimage(whole, picture_rows_);
  }
  // The window rectangle the last paint covered (tests).
  QRect last_painted() const { return last_painted_; }
  // The OpenGL surface and its pipeline, made before the window shows;
  // false leaves the window on the raster surface.
  bool start_gpu() {
    setSurfaceType(QSurface::OpenGLSurface);
    setFormat(gl_format());
    create();
    gl_ = GlCompositor::make(*this);
    if (gl_) return true;
    destroy();
    setSurfaceType(QSurface::RasterSurface);
    return false;
  }
  bool gpu() const { return gl_ != nullptr; }
  // The composite as shown, for screenshots.
  std::optional<QImage> composite() {
    if (!gl_ || pictures_.empty()) return std::nullopt;
    auto out = gl_->read_back(*this, frame_, pictures_);
    if (!out) lose_gpu();
    return out;
  }

 protected:
  bool event(QEvent* e) override {
    switch (e->type()) {
      case QEvent::UpdateRequest:
        shell_.send(id_, RedrawRequested{std::chrono::steady_clock::now()});
        paint();
        return true;
      case QEvent::Close:
        // The workbench decides whether the window closes.
        e->ignore();
        shell_.send(id_, CloseRequested{});
        return true;
      case QEvent::FocusIn: shell_.send(id_, FocusGained{}); break;
      case QEvent::FocusOut: shell_.send(id_, FocusLost{}); break;
      case QEvent::Leave: shell_.send(id_, PointerLeft{}); break;
      case QEvent::ThemeChange:
      case QEvent::ApplicationPaletteChange:
        shell_.send(id_, AppearanceChanged{QGuiApplication::palette().color(QPalette::Window).lightness() < 128});
        break;
      case QEvent::InputMethodQuery: {
        auto* q = static_cast<QInputMethodQueryEvent*>(e);
        q->setValue(Qt::ImEnabled, ime_.has_value());
        if (ime_) q->setValue(Qt::ImCursorRectangle, QRectF(ime_->x, ime_->y, ime_->width, ime_->height));
        q->accept();
        return true;
      }
      case QEvent::InputMethod: {
        auto* im = static_cast<QInputMethodEvent*>(e);
        if (!im->commitString().isEmpty()) shell_.send(id_, Commit{im->commitString().toStdString()});
        auto pre = im->preeditString().toStdString();
        std::size_t cursor = pre.size();
        for (const auto& a : im->attributes())
          if (a.type == QInputMethodEvent::Cursor) cursor = im->preeditString().left(a.start).toStdString().size();
        shell_.send(id_, Preedit{pre, cursor});
        return true;
      }
      default: break;
    }
    return QWindow::event(e);
  }
  void exposeEvent(QExposeEvent*) override {
    if (isExposed()) paint(true);
  }
  void resizeEvent(QResizeEvent*) override {
    shell_.send(id_, Resized{{static_cast<float>(width()), static_cast<float>(height())}});
    if (isExposed()) paint(true);
  }
  void moveEvent(QMoveEvent*) override {
    shell_.send(id_, Moved{{static_cast<float>(x()), static_cast<float>(y())}});
  }
  void keyPressEvent(QKeyEvent* e) override {
    KeyPress k;
    int key = e->key();
    auto text = e->text().toStdString();
    bool printable = !text.empty() && static_cast<unsigned char>(text[0]) >= 0x20 && text[0] != 0x7F;
    if (key == Qt::Key_Space)
      k.key = NamedKey::space;
    else if (is_named(key) && !printable)
      k.key = named(key);
    else if (printable)
      k.key = text;
    else if (key >= 0x20 && key < 0x7F)
      k.key = std::string(1, static_cast<char>(QChar(key).toLower().unicode()));
    else
      k.key = Unidentified{};
    k.physical = physical(key);
    k.modifiers = modifiers(e->modifiers());
    k.text = printable ? text : std::string{};
    k.repeat = e->isAutoRepeat();
    shell_.send(id_, k);
  }
  void keyReleaseEvent(QKeyEvent* e) override {
    KeyRelease k;
    k.key = is_named(e->key()) ? LogicalKey{named(e->key())} : LogicalKey{e->text().toStdString()};
    k.physical = physical(e->key());
    k.modifiers = modifiers(e->modifiers());
    shell_.send(id_, k);
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    shell_.send(id_, PointerMoved{static_cast<float>(e->position().x()), static_cast<float>(e->position().y())});
  }
  void mousePressEvent(QMouseEvent* e) override {
    shell_.send(id_, ButtonPressed{button(e->button()), static_cast<float>(e->position().x()),
                                   static_cast<float>(e->position().y()), modifiers(e->modifiers()), 1});
  }
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    shell_.send(id_, ButtonPressed{button(e->button()), static_cast<float>(e->position().x()),
                                   static_cast<float>(e->position().y()), modifiers(e->modifiers()), 2});
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    shell_.send(id_, ButtonReleased{button(e->button()), static_cast<float>(e->position().x()),
                                    static_cast<float>(e->position().y()), modifiers(e->modifiers())});
  }
  void wheelEvent(QWheelEvent* e) override {
    if (!e->pixelDelta().isNull())
      shell_.send(id_, WheelScrolled{static_cast<float>(e->pixelDelta().x()), static_cast<float>(e->pixelDelta().y()), true,
                                     modifiers(e->modifiers())});
    else
      shell_.send(id_, WheelScrolled{e->angleDelta().x() / 120.0f, e->angleDelta().y() / 120.0f, false,
                                     modifiers(e->modifiers())});
  }

 private:
  Shell::Impl& shell_;
  WindowId id_;
  QBackingStore* store_;
  QImage frame_;              // the GPU surface's picture
  QSize store_device_;        // the raster store's size in device pixels when last painted
  qreal store_dpr_ = 0;
  QRect last_painted_;
  std::shared_ptr<std::vector<std::uint8_t>> picture_rows_;
  std::optional<Rect> ime_;
  std::unique_ptr<GlCompositor> gl_;
  std::vector<GpuPicture> pictures_;  // what the last paints drew on the GPU

  // Whether a store's picture holds what was drawn into it when a paint
  // opens it: one with an alpha channel is cleared where it is repainted.
  static bool kept_pixels(const QPaintDevice& device) {
    return device.devType() == QInternal::Image && !static_cast<const QImage&>(device).hasAlphaChannel();
  }
  // Clears `region` of `device` and draws it again, the handler's damage
  // only when `damaged`, the whole list otherwise. Where `kept` (the device
  // holds what the last paint drew) the handler may draw a rectangle of the
  // damage over what is there instead.
  void draw_into(QPaintDevice& device, const QRegion& region, bool damaged, std::vector<GpuPicture>* painted,
                 bool kept) {
    QPainter p(&device);
    PainterRenderer r(p, shell_.shaper, shell_.fonts, static_cast<float>(device.devicePixelRatio()), painted,
                      &shell_.enlarged, &shell_.rounded, &shell_.runs);
    // One rectangle at a time under a plain clip: under a clip of several
    // rectangles Qt's raster engine strokes a rounded border a hundred
    // times slower (the stage's controls took 2 ms of every frame).
    for (const QRect& rect : region) {
      p.setClipRect(rect);
      const Rect area{static_cast<float>(rect.x()), static_cast<float>(rect.y()), static_cast<float>(rect.width()),
                      static_cast<float>(rect.height())};
      if (damaged && kept && shell_.handler && shell_.handler->draw_over(id_, r, area)) continue;
      // Under an opaque picture or fill over all of it a clear would only
      // be painted over.
      if (!shell_.handler || !shell_.handler->opaque_over(id_, area, static_cast<float>(device.devicePixelRatio()))) {
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(rect, Qt::transparent);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
      }
      if (!shell_.handler) continue;
      if (damaged)
        shell_.handler->draw_region(id_, r, {area});
      else
        shell_.handler->draw(id_, r);
    }
  }
  // A paint redraws every item that touches its region: a picture there
  // that was not drawn again is gone; one elsewhere stays as it was.
  static bool same_picture(const GpuPicture& a, const GpuPicture& b) {
    return a.primitive.gpu.identity() == b.primitive.gpu.identity() && a.primitive.key == b.primitive.key;
  }
  void keep_pictures(std::vector<GpuPicture> painted, const QRegion& region, bool whole) {
    if (!whole) {
      for (const auto& old : pictures_) {
        const QRect r(qFloor(old.clip.x), qFloor(old.clip.y), qCeil(old.clip.width) + 1, qCeil(old.clip.height) + 1);
        const bool redrawn =
            std::any_of(painted.begin(), painted.end(), [&](const GpuPicture& p) { return same_picture(p, old); });
        if (!redrawn && !region.intersects(r)) painted.push_back(old);
      }
    }
    pictures_ = std::move(painted);
  }
  // The context is gone: the pictures go back to the processor, and the
  // window shows through its backing store from now on.
  void lose_gpu() {
    for (const auto& p : pictures_) p.primitive.gpu.shared()->lost = true;
    std::fprintf(stderr, "rudivedava: the GPU preview lost its graphics context; the processor draws the pictures\n");
    pictures_.clear();
    gl_.reset();
    frame_ = QImage();
    store_device_ = QSize();  // the next paint is whole, through the backing store
    requestUpdate();
  }
};

QWindow* Shell::Impl::qwindow(WindowId id) const { return find(id); }

// A window of ours that the X server destroyed on someone else's request
// (a tool closing it, a window manager giving up on it) is gone without
// Qt noticing: it is taken as a request to close, as if its close button
// had been used.
class DestroyedWindows final : public QAbstractNativeEventFilter {
 public:
  explicit DestroyedWindows(Shell::Impl& shell) : shell_(shell) {}
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_DESTROY_NOTIFY) return false;
    const auto* destroyed = static_cast<const xcb_destroy_notify_event_t*>(message);
    for (const auto& [id, w] : shell_.windows)
      if (w->handle() && w->winId() == destroyed->window) shell_.send(id, CloseRequested{});
    return false;
  }

 private:
  Shell::Impl& shell_;
};

namespace {

// Whether a Qt platform plugin whose file starts with `prefix` is installed
// where Qt looks for one (its own plugin folder, then QT_PLUGIN_PATH).
bool platform_plugin_installed(const std::string& prefix) {
  std::vector<std::filesystem::path> folders{QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString()};
  const std::string extra = qEnvironmentVariable("QT_PLUGIN_PATH").toStdString();
  for (std::size_t at = 0; at < extra.size();) {
    const std::size_t end = std::min(extra.find(':', at), extra.size());
    if (end > at) folders.emplace_back(extra.substr(at, end - at));
    at = end + 1;
  }
  std::error_code ec;
  for (const auto& folder : folders)
    for (const auto& file : std::filesystem::directory_iterator(folder / "platforms", ec))
      if (file.path().filename().string().rfind(prefix, 0) == 0) return true;
  return false;
}

// Whether the compositor's socket that `name` names accepts a connection:
// a bare name lives in XDG_RUNTIME_DIR, an absolute one is the path itself.
bool wayland_answers(const std::string& name) {
  std::string path = name;
  if (name.front() != '/') {
    const std::string runtime = qEnvironmentVariable("XDG_RUNTIME_DIR").toStdString();
    if (runtime.empty()) return false;
    path = runtime + "/" + name;
  }
  sockaddr_un address{};
  if (path.size() >= sizeof(address.sun_path)) return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool answers = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  ::close(fd);
  return answers;
}

// The connection that found the X server answering.
using XProbe = std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)>;

// Without a display Qt's window plugins end the process with an abort, so
// the display is looked for first and a missing one named. The X server's
// connection that answered is handed back to be held until Qt has its own:
// a server whose only client leaves resets, and refuses a connection made
// while it does (a fresh Xvfb under xvfb-run), so Qt would abort after all.
XProbe require_display() {
  XProbe none(nullptr, &xcb_disconnect);
  const std::string platforms = qEnvironmentVariable("QT_QPA_PLATFORM").toStdString();
  bool x = platforms.empty(), wayland = platforms.empty();
  for (std::size_t at = 0; at <= platforms.size() && !platforms.empty();) {
    const std::size_t end = std::min(platforms.find(';', at), platforms.size());
    const std::string name = platforms.substr(at, end - at);
    if (name == "xcb") x = true;
    else if (name.rfind("wayland", 0) == 0) wayland = true;
    else return none;  // a platform that needs no display server (offscreen, vnc) is Qt's to start
    at = end + 1;
  }
  const std::string display = qEnvironmentVariable("DISPLAY").toStdString();
  const std::string compositor = qEnvironmentVariable("WAYLAND_DISPLAY").toStdString();
  // Why Wayland cannot carry the window, told when X11 cannot either.
  std::string wayland_refusal;
  if (wayland && !compositor.empty()) {
    if (!platform_plugin_installed("libqwayland"))
      wayland_refusal = "WAYLAND_DISPLAY is set (" + compositor +
                        ") but Qt's Wayland platform plugin is not installed (install qt6-wayland)";
    else if (!wayland_answers(compositor))
      wayland_refusal = "the Wayland display that WAYLAND_DISPLAY names (" + compositor + ") does not answer";
    else
      return none;
  }
  if (!wayland_refusal.empty() && (!x || display.empty()))
    throw std::runtime_error(wayland_refusal + (x ? " and DISPLAY is not set" : " and QT_QPA_PLATFORM allows no X11") +
                             "; start the window in a desktop session, or set DISPLAY to a running X server");
  if (x && !display.empty()) {
    // An X server that is still starting (a session's first moments, a
    // busy machine) refuses for a moment: asked again for up to a second.
    for (int attempt = 0; attempt < 10; ++attempt) {
      if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      XProbe c(xcb_connect(display.c_str(), nullptr), &xcb_disconnect);
      if (xcb_connection_has_error(c.get()) == 0) return c;
    }
    throw std::runtime_error("the X server that DISPLAY names (" + display + ") does not answer and " +
                             (wayland_refusal.empty() ? std::string("WAYLAND_DISPLAY is not set") : wayland_refusal) +
                             "; start the window in a desktop session, or set DISPLAY to a running X server");
  }
  throw std::runtime_error(
      "there is no display: DISPLAY and WAYLAND_DISPLAY are not set; start the window in a desktop session, or set "
      "DISPLAY (X11) or WAYLAND_DISPLAY (Wayland)");
}

}  // namespace

Shell::Shell(int& argc, char** argv, const FontFiles& fonts) : impl_(std::make_unique<Impl>(fonts)) {
  impl_->self = this;
  const XProbe probe = require_display();
  // Qt holds every update request back 5 ms to gather more; the workbench
  // gathers its own damage and asks once, so the wait only delays each
  // live frame. Read once by Qt, so it is set before the application.
  if (!qEnvironmentVariableIsSet("QT_QPA_UPDATE_IDLE_TIME")) qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");
  // A widgets application: Qt's own file dialog, where no desktop portal
  // shows one, is made of widgets. The windows stay plain QWindows.
  impl_->app = std::make_unique<QApplication>(argc, argv);
  QGuiApplication::setQuitOnLastWindowClosed(false);
  // The installed desktop entry's name: a Wayland desktop matches the
  // window to its entry, icon and name by it.
  QGuiApplication::setDesktopFileName(QStringLiteral("dev.rudivedava.Rudivedava"));
  register_svg_fonts(fonts);
  impl_->destroyed = std::make_unique<DestroyedWindows>(*impl_);
  impl_->app->installNativeEventFilter(impl_->destroyed.get());
  install_accessibility_factory(impl_->access);
  // The portal places its dialog over the parent when it knows the window.
  impl_->dialogs.window_identifier = [impl = impl_.get()](WindowId id) -> std::string {
    auto* w = impl->find(id);
    if (!w || QGuiApplication::platformName() != QLatin1String("xcb")) return {};
    return "x11:" + QString::number(static_cast<qulonglong>(w->winId()), 16).toStdString();
  };
  impl_->dialogs.window = [impl = impl_.get()](WindowId id) -> QWindow* { return impl->qwindow(id); };
  // Told from the event loop, as the window's own event.
  impl_->dialogs.unavailable = [impl = impl_.get()](WindowId id, std::string why) {
    impl->send(id, DialogUnavailable{std::move(why)});
  };
  // The registrar knows windows by their X11 id: elsewhere nothing is exported.
  impl_->global_menu = std::make_unique<DbusMenu>([impl = impl_.get()](WindowId id) -> std::optional<std::uint32_t> {
    auto* w = impl->find(id);
    if (!w || QGuiApplication::platformName() != QLatin1String("xcb")) return std::nullopt;
    return static_cast<std::uint32_t>(w->winId());
  });
  provide_global_menu(impl_->global_menu.get());
}

Shell::~Shell() {
  // Its objects leave the bus before the application ends.
  provide_global_menu(nullptr);
  impl_->global_menu.reset();
  for (auto& [id, t] : impl_->timers) delete t;
  // A window's accessibility goes before the window, as in close_window:
  // Qt deletes the root interface registered for a window it destroys.
  for (auto& [id, w] : impl_->windows) {
    impl_->access.forget(id);
    delete w;
  }
  impl_->windows.clear();
  impl_->access.clear();
}

WindowId Shell::open_window(const WindowSettings& s) {
  auto id = impl_->next_id++;
  auto* w = new Window(*impl_, id);
  impl_->windows[id] = w;
  impl_->access.attach(id, w);
  w->setSurfaceType(QSurface::RasterSurface);
  w->setTitle(QString::fromStdString(shown_title(s.title)));
  w->resize(static_cast<int>(s.size.width), static_cast<int>(s.size.height));
  w->setMinimumSize(QSize(static_cast<int>(s.min_size.width), static_cast<int>(s.min_size.height)));
  if (s.position) w->setPosition(static_cast<int>(s.position->x), static_cast<int>(s.position->y));
  if (!s.decorations) w->setFlag(Qt::FramelessWindowHint, true);
  if (s.gpu_pictures && gpu_windows_wanted()) w->start_gpu();
  if (s.icon && !s.icon->empty()) w->setIcon(QIcon(QPixmap::fromImage(to_qimage(*s.icon).copy())));
  if (s.visible) w->show();
  impl_->send(id, Opened{s.position, s.size});
  return id;
}

void Shell::close_window(WindowId id) {
  auto* w = impl_->find(id);
  if (!w) return;
  impl_->windows.erase(id);
  impl_->access.forget(id);
  w->destroy();
  w->deleteLater();
  impl_->send(id, Closed{});
}

std::vector<WindowId> Shell::windows() const {
  std::vector<WindowId> out;
  for (auto& [id, w] : impl_->windows) out.push_back(id);
  return out;
}
void Shell::set_title(WindowId id, const std::string& t) {
  // The window manager applies what the title holds: format characters
  // are shown, as in the window itself.
  if (auto w = impl_->find(id)) w->setTitle(QString::fromStdString(shown_title(t)));
}
void Shell::resize(WindowId id, Size s) {
  if (auto w = impl_->find(id)) w->resize(static_cast<int>(s.width), static_cast<int>(s.height));
}
void Shell::move(WindowId id, Point p) {
  if (auto w = impl_->find(id)) w->setPosition(static_cast<int>(p.x), static_cast<int>(p.y));
}
void Shell::set_mode(WindowId id, WindowMode m) {
  auto w = impl_->find(id);
  if (!w) return;
  switch (m) {
    case WindowMode::windowed: w->showNormal(); break;
    case WindowMode::full_screen: w->showFullScreen(); break;
    case WindowMode::hidden: w->hide(); break;
  }
}
std::optional<WindowMode> Shell::mode(WindowId id) const {
  auto w = impl_->find(id);
  if (!w) return std::nullopt;
  if (!w->isVisible() || w->windowState() == Qt::WindowMinimized) return WindowMode::hidden;
  if (w->windowState() == Qt::WindowFullScreen) return WindowMode::full_screen;
  return WindowMode::windowed;
}
void Shell::activate(WindowId id) {
  auto w = impl_->find(id);
  if (!w) return;
  if (!w->isVisible()) w->show();
  w->raise();
  // Without a window manager nothing gives the focus but this call.
  w->requestActivate();
}
void Shell::minimize(WindowId id) {
  if (auto w = impl_->find(id)) w->showMinimized();
}
void Shell::toggle_maximize(WindowId id) {
  auto w = impl_->find(id);
  if (!w) return;
  if (w->windowStates() & Qt::WindowMaximized) w->showNormal();
  else w->showMaximized();
}
bool Shell::start_move(WindowId id) {
  auto w = impl_->find(id);
  return w && w->startSystemMove();
}
bool Shell::fill_screen(WindowId id) {
  auto w = impl_->find(id);
  if (!w || !w->screen()) return false;
  w->setGeometry(w->screen()->availableGeometry());
  return true;
}
std::optional<std::string> Shell::title_double_click_preference() {
  if (!impl_->desktop) impl_->desktop.emplace();
  return impl_->desktop->title_double_click();
}
std::optional<Size> Shell::size(WindowId id) const {
  if (auto w = impl_->find(id)) return Size{static_cast<float>(w->width()), static_cast<float>(w->height())};
  return std::nullopt;
}
std::optional<Point> Shell::position(WindowId id) const {
  if (auto w = impl_->find(id)) return Point{static_cast<float>(w->x()), static_cast<float>(w->y())};
  return std::nullopt;
}
std::optional<Size> Shell::display_size(WindowId id) const {
  auto w = impl_->find(id);
  if (!w || !w->screen()) return std::nullopt;
  // The whole display: the fitting leaves its own margins for the panels.
  const QSize s = w->screen()->size();
  return Size{static_cast<float>(s.width()), static_cast<float>(s.height())};
}
void Shell::set_min_size(WindowId id, std::optional<Size> minimum) {
  auto w = impl_->find(id);
  if (!w) return;
  w->setMinimumSize(minimum ? QSize(static_cast<int>(std::ceil(minimum->width)), static_cast<int>(std::ceil(minimum->height)))
                            : QSize(0, 0));
}
std::optional<float> Shell::scale_factor(WindowId id) const {
  if (auto w = impl_->find(id)) return static_cast<float>(w->devicePixelRatio());
  return std::nullopt;
}
std::optional<std::chrono::nanoseconds> Shell::refresh_interval(WindowId id) const {
  auto w = impl_->find(id);
  if (!w || !w->screen()) return std::nullopt;
  // The screen's maximum rate, as a whole number of frames a second.
  return interval_from_frame_rate(std::round(w->screen()->refreshRate()));
}
std::optional<bool> Shell::occluded(WindowId id) const {
  auto w = impl_->find(id);
  if (!w) return std::nullopt;
  // Qt reports exposure, which is what "covered" can be told from here.
  if (!w->isVisible()) return true;
  return !w->isExposed();
}
void Shell::request_redraw(WindowId id) {
  if (auto w = impl_->find(id)) w->requestUpdate();
}
void Shell::set_cursor(WindowId id, CursorShape s) {
  if (auto w = impl_->find(id)) w->setCursor(QCursor(cursor(s)));
}
void Shell::set_ime_area(WindowId id, std::optional<Rect> r) {
  if (auto w = impl_->find(id)) w->set_ime_area(r);
}
std::optional<Image> Shell::grab(WindowId id) {
  auto w = impl_->find(id);
  if (!w) return std::nullopt;
  // What was drawn since the last paint is painted first: the picture is
  // the window as it stands, not as it was on the last update request.
  w->paint();
  return w->picture();
}
Shell::SvgRasteriser Shell::svg_rasteriser() const { return &rasterise_svg; }

bool Shell::gpu_pictures(WindowId id) const {
  auto w = impl_->find(id);
  return w && w->gpu();
}
std::optional<Image> Shell::render_now(WindowId id) {
  auto w = impl_->find(id);
  if (!w) return std::nullopt;
  w->paint();
  return grab(id);
}
void* Shell::native_window(WindowId id) const { return impl_->qwindow(id); }
std::optional<Rect> Shell::last_painted(WindowId id) const {
  auto w = impl_->find(id);
  if (!w) return std::nullopt;
  const QRect r = w->last_painted();
  return Rect{static_cast<float>(r.x()), static_cast<float>(r.y()), static_cast<float>(r.width()),
              static_cast<float>(r.height())};
}
// Qt 6.4 has no colour-scheme query; a dark window background is the sign.
bool Shell::dark_appearance() const { return QGuiApplication::palette().color(QPalette::Window).lightness() < 128; }
AccessibilityPrefs Shell::accessibility_prefs() {
  if (!impl_->desktop) impl_->desktop.emplace();
  return impl_->desktop->current();
}
TextShaper& Shell::shaper() { return impl_->shaper; }
AccessibilityPublisher& Shell::accessibility() { return impl_->access; }
platform::Clipboard& Shell::clipboard() { return impl_->clip; }
platform::Dialogs& Shell::dialogs() { return impl_->dialogs; }

void Shell::attach(EventHandler& handler) { impl_->handler = &handler; }
void Shell::run(EventHandler& handler) {
  impl_->handler = &handler;
  QGuiApplication::exec();
}
void Shell::quit() { QGuiApplication::quit(); }
void Shell::post(std::function<void()> job) {
  QMetaObject::invokeMethod(impl_->app.get(), std::move(job), Qt::QueuedConnection);
}
Shell::TimerId Shell::start_timer(std::chrono::milliseconds interval, std::function<void()> tick) {
  auto id = impl_->next_timer++;
  auto* t = new QTimer();
  t->setTimerType(Qt::PreciseTimer);
  QObject::connect(t, &QTimer::timeout, std::move(tick));
  t->start(interval);
  impl_->timers[id] = t;
  return id;
}
void Shell::stop_timer(TimerId id) {
  auto it = impl_->timers.find(id);
  if (it == impl_->timers.end()) return;
  it->second->stop();
  it->second->deleteLater();
  impl_->timers.erase(it);
}

bool save_png(const Image& image, const std::string& path) {
  return !image.empty() && to_qimage(image).save(QString::fromStdString(path), "PNG");
}
std::optional<Image> load_png(const std::string& path) {
  QImage img(QString::fromStdString(path));
  if (img.isNull()) return std::nullopt;
  return from_qimage(img);
}

}  // namespace rudivedava::gui::platform::qt

namespace rudivedava::gui::platform::qt {
void send_request(Shell::Impl& shell, WindowId window, Request r) { shell.send(window, std::move(r)); }
}  // namespace rudivedava::gui::platform::qt
