#pragma once
// The turn-by-turn guidance page: the shared map with the guidance panels
// over it, one page for the process. It builds the panels once, hands its
// appearing, disappearing and turning to the guidance model, and passes
// engine messages to its event delegate, which is also the map's gesture
// delegate, the panels' delegate and the GPS source's delegate.
#include <memory>
#include <vector>

#include "app/guide/QNaviViewControllerDelegate.h"
#include "app/mappage/QBaseMapViewController.h"
#include "app/navigation/QNaviARView.h"
#include "app/navigation/QNaviCompassAdapterView.h"
#include "app/navigation/QNaviExpandRoadView.h"
#include "app/navigation/QNaviHeadUpDisplayView.h"
#include "app/navigation/QNaviMapButtonView.h"
#include "app/navigation/QNaviMapScaleView.h"
#include "app/navigation/QNaviMenuView.h"
#include "app/navigation/QNaviTipsPanels.h"
#include "app/navigation/QNaviTurnPanels.h"
#include "app/navigation/QNaviZoomInOutView.h"

class QNaviViewController : public QBaseMapViewController {
    QNAVI_PAGE_CLASS(QNaviViewController, QBaseMapViewController)
public:
    struct Message {
        int id, wParam, lParam;
    };
    // The one page, made on first use and kept for the process.
    static const std::shared_ptr<QNaviViewController>& getInstance();
    QNaviViewController();
    ~QNaviViewController() override;

    void onMsgProc(int msgId, int wParam, int lParam) override;
    void ViewWillAppear(bool animated) override;
    void ViewDidDisappear(bool animated) override;
    void WillAnimateRotation(int to, uint64_t durationMs) override;
    // The back key asks the exit question, as the exit button does.
    bool BackRequested() override;
    // A navigation alert answered by the page's delegate.
    void showNaviAlertView(int kind);

    QNaviViewControllerDelegate* naviDelegate() const { return _naviDelegate; }
    // The latest engine messages received, oldest first (a trace for tools).
    const std::vector<Message>& messages() const { return _messages; }
    void clearMessages() { _messages.clear(); }
    // The panels in their order, bottom first.
    const std::vector<std::shared_ptr<qnavi::QNaviBaseView>>& panels() const { return _panels; }

    QNaviMapScaleView* mapScaleView() const { return _mapScaleView.get(); }
    QNaviZoomInOutView* zoomInOutView() const { return _zoomInOutView.get(); }
    QNaviTurnAroundIconView* turnAroundIconView() const { return _turnAroundIconView.get(); }
    QNaviNextRoadNameView* nextRoadNameView() const { return _nextRoadNameView.get(); }
    QNaviRemainDistTimeView* remainDistTimeView() const { return _remainDistTimeView.get(); }
    QNaviRoadConditionView* roadConditionView() const { return _roadConditionView.get(); }
    QNaviNetworkView* networkView() const { return _networkView.get(); }
    QNaviBottomView* bottomView() const { return _bottomView.get(); }
    QNaviITSControlView* itsControlView() const { return _itsControlView.get(); }
    QNaviCarButtonView* carButtonView() const { return _carButtonView.get(); }
    QNaviSpeedControlView* speedControlView() const { return _speedControlView.get(); }
    QNaviCompassAdapterView* compassAdapterView() const { return _compassAdapterView.get(); }
    QNaviHUDButtonView* hudButtonView() const { return _hudButtonView.get(); }
    QNaviMenuView* menuView() const { return _menuView.get(); }
    QNaviHeadUpDisplayView* headUpDisplayView() const { return _headUpDisplayView.get(); }
    QNaviARView* arView() const { return _arView.get(); }
    QNaviExtendTipsView* extendTipsView() const { return _extendTipsView.get(); }
    QNaviSummaryView* summaryView() const { return _summaryView.get(); }
    QNaviNoticeTipsView* noticeTipsView() const { return _noticeTipsView.get(); }
    QNaviExpandRoadView* expandRoadView() const { return _expandRoadView.get(); }
    QNaviMBNoticeTipsView* mbNoticeTipsView() const { return _mbNoticeTipsView.get(); }

protected:
    void ViewDidLoad() override;

private:
    // Adds a panel over the others: host type 1, landscape layout, the
    // delegate when it reports to it.
    template <class T>
    std::shared_ptr<T> addPanel(std::shared_ptr<T> panel, bool delayExecute, bool withDelegate, bool hidden);

    QNaviViewControllerDelegate* _naviDelegate = nullptr;  // owned by the base page
    std::vector<Message> _messages;
    std::vector<std::shared_ptr<qnavi::QNaviBaseView>> _panels;
    std::shared_ptr<QNaviMapScaleView> _mapScaleView;
    std::shared_ptr<QNaviZoomInOutView> _zoomInOutView;
    std::shared_ptr<QNaviTurnAroundIconView> _turnAroundIconView;
    std::shared_ptr<QNaviNextRoadNameView> _nextRoadNameView;
    std::shared_ptr<QNaviRemainDistTimeView> _remainDistTimeView;
    std::shared_ptr<QNaviRoadConditionView> _roadConditionView;
    std::shared_ptr<QNaviNetworkView> _networkView;
    std::shared_ptr<QNaviBottomView> _bottomView;
    std::shared_ptr<QNaviITSControlView> _itsControlView;
    std::shared_ptr<QNaviCarButtonView> _carButtonView;
    std::shared_ptr<QNaviSpeedControlView> _speedControlView;
    std::shared_ptr<QNaviCompassAdapterView> _compassAdapterView;
    std::shared_ptr<QNaviHUDButtonView> _hudButtonView;
    std::shared_ptr<QNaviMenuView> _menuView;
    std::shared_ptr<QNaviHeadUpDisplayView> _headUpDisplayView;
    std::shared_ptr<QNaviARView> _arView;
    std::shared_ptr<QNaviExtendTipsView> _extendTipsView;
    std::shared_ptr<QNaviSummaryView> _summaryView;
    std::shared_ptr<QNaviNoticeTipsView> _noticeTipsView;
    std::shared_ptr<QNaviExpandRoadView> _expandRoadView;
    std::shared_ptr<QNaviMBNoticeTipsView> _mbNoticeTipsView;
};
