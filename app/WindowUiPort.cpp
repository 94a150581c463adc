#include "app/WindowUiPort.h"

#include <QLabel>

#include "app/QtText.h"
#include "platform/ShownText.h"

void TWindowUi::SetLabelText(std::string_view name, std::string_view text)
{
    if (auto* label = window_.findChild<QLabel*>(Q(name)))
        label->setText(Q(ShownText(text)));
    inner_.SetLabelText(name, text);
}
