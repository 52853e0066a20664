/*
 * Builds and removes a plug-in's part of the host's ribbon. Tabs are shared by name: a plug-in
 * takes an existing tab or creates it, and the tab is deleted again only when its last group goes.
 * The click handle that SetUpButton returns has to be kept with its button, since
 * RemoveRibbonGroup needs both.
 */
#include "rsim_common/ribbon.h"

#include "rsim_common/proxy.h"

namespace tavo::rsim {

RshMainRibbonTabProxy_Ptr FindOrCreateTab(const RshMainRibbonProxy_Ptr &ribbon,
                                          const std::wstring &name, uint16_t number,
                                          const std::wstring &caption) {
    RshMainRibbonTabProxy_Ptr tab = RshMainRibbonProxyGetTabByName(ribbon, name);
    // The number and caption count only for a new tab; one that is already there keeps its own.
    if (!IsValidProxy(tab)) {
        tab = RshMainRibbonProxyCreateTab(ribbon, name, number);
        RshMainRibbonTabProxySetCaption(tab, caption);
    }
    return tab;
}

void PlaceBelow(const RshMainRibbonControlProxy_Ptr &control,
                const RshMainRibbonControlProxy_Ptr &above) {
    int32_t top = RshMainRibbonControlProxyGetTop(above);
    int32_t height = RshMainRibbonControlProxyGetHeight(above);
    // With the upper control at top 4 and 22 high, the lower one starts at 26 plus kRibbonGap.
    RshMainRibbonControlProxySetTop(control, top + height + kRibbonGap);
}

// The height fits two buttons of this size with one gap between them: for a button 22 high, 44
// plus kRibbonGap. A panel with more rows would need another formula.
void SizePanel(const RshMainRibbonPanelProxy_Ptr &panel, const RshMainRibbonButtonProxy_Ptr &button,
               int32_t width_margin) {
    RshMainRibbonControlProxySetWidth(panel,
                                      RshMainRibbonControlProxyGetWidth(button) + width_margin);
    RshMainRibbonControlProxySetHeight(panel,
                                       2 * RshMainRibbonControlProxyGetHeight(button) + kRibbonGap);
}

RshCallbackHandle SetUpButton(const RshMainRibbonButtonProxy_Ptr &button,
                              const std::wstring &caption, RshVoidCallback on_click) {
    RshMainRibbonButtonProxySetCaption(button, caption);
    return RshMainRibbonButtonProxySetCallbackOnClick(button, on_click);
}

void RemoveRibbonGroup(const RshApplicationServices_Ptr &app, const RshMainRibbonTabProxy_Ptr &tab,
                       const RshMainRibbonGroupProxy_Ptr &group,
                       const std::vector<RibbonButton> &buttons) {
    // All click callbacks are unset before the first button is deleted, while every button proxy
    // still names a live control.
    for (const RibbonButton &b : buttons)
        RshMainRibbonButtonProxyUnsetCallbackOnClick(b.button, b.click);
    for (const RibbonButton &b : buttons) RshMainRibbonGroupProxyDeleteControl(group, b.button);
    RshMainRibbonTabProxyDeleteGroup(tab, group);
    // Other plug-ins may still have groups in the tab, so it goes only when the count, taken after
    // this group's deletion, is 0.
    if (RshMainRibbonTabProxyGetRibbonGroupsCount(tab) == 0) {
        RshMainFormProxy_Ptr form = RshApplicationServicesGetMainForm(app);
        RshMainRibbonProxy_Ptr ribbon = RshMainFormProxyGetMainRibbonMenu(form);
        RshMainRibbonProxyDeleteTab(ribbon, tab);
    }
}

}  // namespace tavo::rsim
