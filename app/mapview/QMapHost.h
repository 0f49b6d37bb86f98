#pragma once
// QMapHost: the application's map drawn without a screen, for the map
// commands. It sets drawing up the way the application does: a GL context
// of the view's size (platform/gl, an EGL pbuffer), the shared map view
// (QMapView) filling it, its EAGLView drawing straight into the pbuffer as a
// phone's drawing view draws into its layer, and the logic layer's map (CVNaviLogicMapControl over the framework's
// control) whose frames the view draws. The frames are timed as the map view
// times them: they run at about 30 a second from engine message 39 (1, 0)
// until 39 (0, 0), with the main queue drained between frames. One host at a
// time (the map view is one per process); main thread only. The frames
// (IsDrawing, DrawFrame, RunUntil, the message listener) are the frame
// loop's.
#include <memory>
#include <string>

#include "framework/mapcontrol/IVMapbaseInterface.h"
#include "framework/mapcontrol/MapFrameLoop.h"
#include "logic/src/navi_logic_map_if.h"
#include "platform/gl/GLContext.h"

class CVNaviLogicMapControl;

// Where the map reads its data: the roots of the map control's start-up
// bundle, and the screen density the data are chosen for.
struct QMapHostFolders {
    std::string cfg;   // the catalogue and the style (ends with '/')
    std::string vmp;   // the offline packages (ends with '/')
    std::string tmp;   // the temporary stores (ends with '/')
    std::string navi;  // the navigation data (ends with '/')
    int dpi = 240;
};

class QMapHost : public _tamor_framework::CMapFrameLoop {
public:
    // The GL context and the map view of width x height pixels; null with
    // the reason in *error when no context can be made. The base library
    // must have started (the host listens on the message bus).
    static std::unique_ptr<QMapHost> Create(int width, int height, std::string* error);
    ~QMapHost() override;
    QMapHost(const QMapHost&) = delete;
    QMapHost& operator=(const QMapHost&) = delete;

    // Starts the logic layer's map on the folders, fed through callbacks
    // (null: every layer of the logic layer has no data), and has the view
    // draw it. false when the map does not start (the thread's last failure
    // says why).
    bool StartMap(const QMapHostFolders& folders, const navi::_NL_Map_Callbacks_t* callbacks);
    // Has the view draw a map the engine manager made (NL_Map_Create); the
    // host does not release it.
    void UseMap(void* handle);

    // The map handle of the NL_Map_ functions (null before a map).
    void* MapHandle() const { return m_handle; }
    CVNaviLogicMapControl* LogicMap() const;
    // The framework's control under the logic layer's map (null before a
    // map).
    _tamor_framework::IVMapbaseInterface* Control() const;

    int Width() const { return m_context->width(); }
    int Height() const { return m_context->height(); }

    // Saves the next frame as a PNG: the control writes its screenshot
    // within the frame drawn now and reports it with message 4000. true when
    // written within timeoutMs.
    bool SaveFrame(const std::string& path, int timeoutMs);

private:
    QMapHost();
    void DrawOne();

    std::unique_ptr<tamor_platform::GLContext> m_context;
    void* m_handle = nullptr;
    bool m_ownsMap = false;
};
