/*
 * Runs the app's upright screen inside an SDL window. The host is built once, with SDL set up
 * before the window and the window before the GL context. After that the owner pumps events, waits
 * for more and presents. Input goes one way: window pixels become upright points, which become
 * touches, keys or text on the shared Screen. Drawing first follows the app's orientation, then
 * renders into the back buffer, which is either shown or read back as a picture. The held button
 * or two-finger gesture is kept between events, so one drag can span many calls of the pump.
 */
#include "platform/ui/WindowHost.h"

#include <GLES/gl.h>
#include <SDL2/SDL.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/device/Device.h"
#include "platform/ui/Image.h"
#include "platform/ui/ScriptRunner.h"
#include "platform/ui/Window.h"

namespace tamor_platform {

namespace {

// Touch ids for the mouse and the two simulated fingers. Real fingers get ids below 1000 in
// PumpEvents, so they cannot clash with these.
constexpr int kMouse = 1000, kPinchA = 1001, kPinchB = 1002;
// Distance of each simulated finger from the pointer, so the two start 80 points apart.
constexpr double kTwoFingerGap = 40;

// A pointer on the window, in the upright layout's points.
Point PointsFromPixels(double x, double y) {
    // SDL reports the mouse in window pixels, and the window is the upright size times the scale.
    // At scale 2, pixel (200, 100) is point (100, 50) before it is turned to the upright layout.
    const Screen& screen = Screen::Main();
    const double s = screen.displayScale();
    return screen.DisplayToUpright({x / s, y / s});
}

}  // namespace

// Claims the name by creating the file, so the caller gets a path that already exists with no
// content and writes over it. An empty result means failure, with the reason in *error when the
// caller passed one.
std::string WindowHost::NewShotFile(const std::string& folder, std::string* error) {
    std::string dir = folder.empty() ? "." : folder;
    if (!MakeShotFolder(dir)) {
        if (error) *error = dir + ": cannot create the folder";
        return {};
    }
    if (dir.back() != '/') dir += '/';
    for (int n = 1; n <= 1000000; ++n) {
        const std::string path = dir + "screenshot-" + std::to_string(n) + ".png";
        // O_EXCL: taken only when no file of that name exists, even one made
        // by another program in between.
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            close(fd);
            return path;
        }
        // Only a taken name is worth another try. Another error, such as a missing permission,
        // ends the search at once instead of repeating for each number.
        if (errno != EEXIST) {
            if (error) *error = path + ": " + std::strerror(errno);
            return {};
        }
    }
    if (error) *error = dir + ": no free screenshot name";
    return {};
}

bool WindowHost::DisplayAvailable() {
    // Looks only at the environment and opens nothing. A variable that is set but empty counts as
    // unset.
    const char* d = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (d && *d) || (w && *w);
}

std::unique_ptr<WindowHost> WindowHost::Create(const std::string& title, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return nullptr;
    };
    if (!DisplayAvailable()) return fail("no display");
    // OpenGL ES 1.1 through EGL, as on the phone.
    SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
    // Hints and GL attributes must be set before the window exists, since SDL reads them while it
    // creates the window and context.
    SDL_SetHint(SDL_HINT_OPENGL_ES_DRIVER, "1");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return fail(std::string("SDL: ") + SDL_GetError());
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // The constructor is private, so std::make_unique cannot reach it.
    auto host = std::unique_ptr<WindowHost>(new WindowHost);
    const Size up = Screen::Main().DisplayUprightSize();
    const double s = Screen::Main().displayScale();
    // Rounded, not cut: 375 points at scale 1.5 are 562.5 pixels and give 563. Resize uses the
    // same sum, so both agree on the size for a given orientation.
    host->pixelW_ = static_cast<int>(std::lround(up.width * s));
    host->pixelH_ = static_cast<int>(std::lround(up.height * s));
    SDL_Window* w = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, host->pixelW_,
                                     host->pixelH_, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    if (!w) {
        SDL_Quit();
        return fail(std::string("SDL window: ") + SDL_GetError());
    }
    host->window_ = w;
    SDL_GLContext c = SDL_GL_CreateContext(w);
    if (!c) {
        const std::string why = std::string("SDL GL ES 1.1 context: ") + SDL_GetError();
        SDL_DestroyWindow(w);
        // The host is destroyed on return, and its destructor would destroy the window a second
        // time if the pointer were still set.
        host->window_ = nullptr;
        SDL_Quit();
        return fail(why);
    }
    host->context_ = c;
    SDL_GL_MakeCurrent(w, c);
    // Swaps do not wait for the display's refresh, so pacing is left to the caller.
    SDL_GL_SetSwapInterval(0);
    // Remembered so that Resize acts only once the orientation differs from the one the window was
    // made for.
    host->orientation_ = Application::Shared().orientation();
    // Turns on SDL_TEXTINPUT events, through which typed characters reach the screen. PumpEvents
    // takes just a few special keys from SDL_KEYDOWN.
    SDL_StartTextInput();
    return host;
}

WindowHost::~WindowHost() {
    // The context goes before the window it draws into, and SDL itself last.
    if (context_) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context_));
    if (window_) SDL_DestroyWindow(static_cast<SDL_Window*>(window_));
    SDL_Quit();
}

void WindowHost::Resize() {
    const int o = Application::Shared().orientation();
    // Runs on each Draw, so the window is touched only when the orientation has changed.
    if (o == orientation_) return;
    orientation_ = o;
    const Size up = Screen::Main().DisplayUprightSize();
    const double s = Screen::Main().displayScale();
    pixelW_ = static_cast<int>(std::lround(up.width * s));
    pixelH_ = static_cast<int>(std::lround(up.height * s));
    SDL_SetWindowSize(static_cast<SDL_Window*>(window_), pixelW_, pixelH_);
}

void WindowHost::Draw() {
    Resize();
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(static_cast<SDL_Window*>(window_), &w, &h);
    if (w != pixelW_ || h != pixelH_) {
        // The window manager may refuse the size for a while: draw what fits.
        w = pixelW_;
        h = pixelH_;
    }
    renderer_.RenderUpright(w, h);
}

void WindowHost::Present() {
    exposed_ = false;
    Draw();
    SDL_GL_SwapWindow(static_cast<SDL_Window*>(window_));
}

std::vector<uint8_t> WindowHost::Snapshot(int* width, int* height) {
    // Draws a fresh frame and reads it before the swap, because the back buffer's content is
    // undefined afterwards.
    Draw();
    std::vector<uint8_t> px(static_cast<size_t>(pixelW_) * pixelH_ * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, pixelW_, pixelH_, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    SDL_GL_SwapWindow(static_cast<SDL_Window*>(window_));
    // The framebuffer is already upright; only its rows run bottom to top.
    return Renderer::Upright(px, pixelW_, pixelH_, kPortrait, width, height);
}

namespace {

// A wake-up event is in SDL's queue and not yet taken.
std::atomic<bool> g_wakePosted{false};

}  // namespace

void WindowHost::WaitForInput(uint64_t ms) {
    // With a null event SDL leaves what arrived in the queue, so PumpEvents still gets it. The cap
    // keeps a large wait from turning negative in the int: 3000000000 ms becomes 2147483647.
    SDL_WaitEventTimeout(nullptr, static_cast<int>(std::min<uint64_t>(ms, INT32_MAX)));
}

void WindowHost::Wake() {
    // The exchange lets one caller through. Others find the flag set and rely on the event already
    // queued, so repeated wakes cannot fill the queue.
    if (g_wakePosted.exchange(true)) return;
    SDL_Event e{};
    e.type = SDL_USEREVENT;
    // If nothing was queued the flag must drop again, or each later Wake would return early and
    // the wait would never be cut short.
    if (SDL_PushEvent(&e) != 1) g_wakePosted = false;
}

bool WindowHost::PumpEvents() {
    Screen& screen = Screen::Main();
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
            case SDL_USEREVENT:
                // From here on a Wake posts a new event, which this loop or the next wait will
                // see.
                g_wakePosted = false;
                break;
            case SDL_QUIT:
                // Leaves at once; events behind the quit stay in the queue.
                return false;
            case SDL_WINDOWEVENT:
                exposed_ = true;
                break;
            case SDL_MOUSEBUTTONDOWN: {
                if (e.button.which == SDL_TOUCH_MOUSEID) break;  // touches come as fingers
                const Point p = PointsFromPixels(e.button.x, e.button.y);
                const bool shift = (SDL_GetModState() & KMOD_SHIFT) != 0;
                if (e.button.button == SDL_BUTTON_RIGHT || (e.button.button == SDL_BUTTON_LEFT && shift)) {
                    // Two fingers about the pointer.
                    gesture_ = e.button.button == SDL_BUTTON_RIGHT ? 1 : 2;
                    // The press point is the anchor: a twist turns about it, and a tilt keeps its
                    // x.
                    gx_ = p.x;
                    gy_ = p.y;
                    screen.TouchesBegan({{kPinchA, {p.x - kTwoFingerGap, p.y}}, {kPinchB, {p.x + kTwoFingerGap, p.y}}});
                } else if (e.button.button == SDL_BUTTON_LEFT) {
                    mouseDown_ = true;
                    screen.TouchBegan(kMouse, p);
                }
                break;
            }
            case SDL_MOUSEMOTION: {
                if (e.motion.which == SDL_TOUCH_MOUSEID) break;
                const Point p = PointsFromPixels(e.motion.x, e.motion.y);
                if (gesture_ == 1) {
                    // The fingers stay 40 points from the anchor on a line through the pointer.
                    // With the pointer at (gx_, gy_ + 30) the angle is a quarter turn, so finger B
                    // goes to (gx_, gy_ + 40) and finger A to (gx_, gy_ - 40).
                    const double ang = std::atan2(p.y - gy_, p.x - gx_);
                    screen.TouchesMoved(
                        {{kPinchA, {gx_ - kTwoFingerGap * std::cos(ang), gy_ - kTwoFingerGap * std::sin(ang)}},
                         {kPinchB, {gx_ + kTwoFingerGap * std::cos(ang), gy_ + kTwoFingerGap * std::sin(ang)}}});
                } else if (gesture_ == 2) {
                    // Both fingers take the pointer's y and keep their x, so sideways movement has
                    // no effect.
                    screen.TouchesMoved({{kPinchA, {gx_ - kTwoFingerGap, p.y}}, {kPinchB, {gx_ + kTwoFingerGap, p.y}}});
                } else if (mouseDown_) {
                    screen.TouchMoved(kMouse, p);
                }
                break;
            }
            case SDL_MOUSEBUTTONUP: {
                if (e.button.which == SDL_TOUCH_MOUSEID) break;
                const Point p = PointsFromPixels(e.button.x, e.button.y);
                if (gesture_) {
                    gesture_ = 0;
                    std::vector<std::pair<int, Point>> lifted;
                    // The fingers are lifted where they last were, not at the pointer. Active
                    // touches are in screen coordinates, while the touch calls here take upright
                    // ones, hence the conversion.
                    for (const Touch& t : screen.ActiveTouches())
                        if (t.id == kPinchA || t.id == kPinchB)
                            lifted.emplace_back(t.id, screen.ScreenToUpright(t.location));
                    screen.TouchesEnded(lifted);
                } else if (mouseDown_) {
                    mouseDown_ = false;
                    screen.TouchEnded(kMouse, p);
                }
                break;
            }
            case SDL_MOUSEWHEEL: {
                // One notch pinches the two fingers 10 points apart or together.
                int mx = 0, my = 0;
                SDL_GetMouseState(&mx, &my);
                const Point p = PointsFromPixels(mx, my);
                // One notch up moves each finger from 40 to 50 points from the pointer, one down
                // to 30. At four down the sum is 0, and the floor of 5 keeps the fingers from
                // meeting or crossing.
                const double d0 = kTwoFingerGap, d1 = std::max(5.0, d0 + 10 * e.wheel.y);
                // Began, moved and ended in one go, so a notch is a complete gesture and leaves no
                // touch behind.
                screen.TouchesBegan({{kPinchA, {p.x - d0, p.y}}, {kPinchB, {p.x + d0, p.y}}});
                screen.TouchesMoved({{kPinchA, {p.x - d1, p.y}}, {kPinchB, {p.x + d1, p.y}}});
                screen.TouchesEnded({{kPinchA, {p.x - d1, p.y}}, {kPinchB, {p.x + d1, p.y}}});
                break;
            }
            case SDL_FINGERDOWN:
            case SDL_FINGERMOTION:
            case SDL_FINGERUP: {
                // SDL gives finger positions as fractions of the window, so they are scaled by the
                // size in points and need no division by the display scale.
                const Size up = screen.DisplayUprightSize();
                const Point p = screen.DisplayToUpright({e.tfinger.x * up.width, e.tfinger.y * up.height});
                // The remainder stays below kMouse: finger 1002 becomes 2, not kPinchB.
                const int id = static_cast<int>(e.tfinger.fingerId % 1000);
                if (e.type == SDL_FINGERDOWN) screen.TouchBegan(id, p);
                if (e.type == SDL_FINGERMOTION) screen.TouchMoved(id, p);
                if (e.type == SDL_FINGERUP) screen.TouchEnded(id, p);
                break;
            }
            case SDL_TEXTINPUT:
                screen.Text(e.text.text);
                break;
            case SDL_KEYDOWN: {
                const SDL_Keycode k = e.key.keysym.sym;
                if (k == SDLK_ESCAPE) {
                    screen.Key("Escape");
                } else if (k == SDLK_RETURN) {
                    screen.Key("Return");
                } else if (k == SDLK_BACKSPACE) {
                    screen.Key("Backspace");
                } else if (k == SDLK_F12) {
                    int w = 0, h = 0;
                    const auto px = Snapshot(&w, &h);
                    std::string why;
                    const std::string name =
                        NewShotFile(shotFolder_.empty() ? Device::LibraryDirectory() : shotFolder_, &why);
                    // Both failures leave their reason in why, so one log line serves for a name
                    // that could not be claimed and a picture that could not be written.
                    if (!name.empty() && WritePng(name, w, h, px, &why))
                        SDL_Log("%s", ("wrote " + name).c_str());
                    else
                        SDL_Log("%s", why.c_str());
                }
                break;
            }
            default:
                break;
        }
    }
    return true;
}

}  // namespace tamor_platform
