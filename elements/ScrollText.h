// A page's text panel: a whole text file, read-only, in Arial, over the
// page, with a vertical scroll bar.
#pragma once

#include <QString>

#include "elements/PageElement.h"

namespace qm {

class CScrollText : public CPageElement {
public:
    CScrollText(const TextSettings& settings, const std::filesystem::path& pageFolder, const ElementContext& context);

    const char* KindName() const override { return "text"; }
    const QString& Text() const { return m_text; }
    bool CreateInView(QWidget* parent, unsigned id, QPoint origin) override;

protected:
    QWidget* MakeWindow(QWidget* parent) override;

private:
    QString m_text;  // the file read whole, up to its first zero byte
};

}  // namespace qm
