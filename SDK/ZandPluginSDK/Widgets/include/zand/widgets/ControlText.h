#pragma once

// The one way a text becomes the title of a check box, button, menu item or tab. Qt
// reads "&" in those titles as the mark of a keyboard mnemonic and shows the next
// letter underlined instead; no title here carries a mnemonic, so every "&" is shown
// as itself ("Battery & charging").

#include <QLatin1Char>
#include <QLatin1String>
#include <QString>

namespace zand {

[[nodiscard]] inline QString controlText(QString text) {
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}

} // namespace zand
