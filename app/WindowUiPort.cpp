/*
 * Updates the window's labels and progress meter on its widgets, then forwards each call unchanged
 * to the inner port.
 */
#include "app/WindowUiPort.h"

#include <QLabel>

#include <algorithm>

#include "app/QtText.h"
#include "zip/ProgressMeter.h"
#include "platform/ShownText.h"

void TWindowUi::SetLabelText(std::string_view name, std::string_view text)
{
    if (auto* label = window_.findChild<QLabel*>(Q(name)))
        label->setText(Q(ShownText(text)));
    inner_.SetLabelText(name, text);
}

void TWindowUi::Progress(std::string_view fileName, int64_t done, int64_t total)
{
    auto* meter = dynamic_cast<TZpCustomMeter*>(window_.findChild<QWidget*>("ZpMeter1"));
    if (meter != nullptr && total > 0)
        meter->SetPercent(int32_t(std::clamp<int64_t>(done * 100 / total, 0, 100)));
    inner_.Progress(fileName, done, total);
}
