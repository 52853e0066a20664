// Ribbon steps that both road-simulator plug-ins take in the same way. Each
// makes exactly the host calls of the step it names, in that order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rsh/rsh_plugin.h"

namespace tavo::rsim {

// Gap between stacked buttons and the margin of a panel, in ribbon units.
constexpr int32_t kRibbonGap = 6;

// The tab of that name, or a new one with the number and caption when the
// ribbon has none; a tab found by name keeps its caption.
RshMainRibbonTabProxy_Ptr FindOrCreateTab(const RshMainRibbonProxy_Ptr &ribbon,
                                          const std::wstring &name, uint16_t number,
                                          const std::wstring &caption);

// Sets the control's top to the top of above plus its height plus the gap.
void PlaceBelow(const RshMainRibbonControlProxy_Ptr &control,
                const RshMainRibbonControlProxy_Ptr &above);

// Panel width = button width + width_margin; height = 2 x button height + gap.
void SizePanel(const RshMainRibbonPanelProxy_Ptr &panel, const RshMainRibbonButtonProxy_Ptr &button,
               int32_t width_margin);

// Caption, then the click callback; returns the click's registration handle.
RshCallbackHandle SetUpButton(const RshMainRibbonButtonProxy_Ptr &button,
                              const std::wstring &caption, RshVoidCallback on_click);

struct RibbonButton {
    RshMainRibbonButtonProxy_Ptr button;
    RshCallbackHandle click;
};

// Unsets the clicks and deletes the buttons, both in the order given, deletes
// the group from the tab, and deletes the tab when it holds no group then.
void RemoveRibbonGroup(const RshApplicationServices_Ptr &app, const RshMainRibbonTabProxy_Ptr &tab,
                       const RshMainRibbonGroupProxy_Ptr &group,
                       const std::vector<RibbonButton> &buttons);

}  // namespace tavo::rsim
