#include "app/codepage.h"

#include <QByteArray>
#include <QString>
#include <QStringDecoder>
#include <QStringEncoder>

#include "core/profile.h"

namespace qm {

std::optional<TextDecoder> MakeCodePageDecoder(const std::string& name)
{
    if (EqualsNoCase(name, "windows-1252") || EqualsNoCase(name, "cp1252"))
        return TextDecoder(DecodeWindows1252);
    QStringDecoder probe(name.c_str());
    if (!probe.isValid())
        return std::nullopt;
    const QByteArray codec = QByteArray::fromStdString(name);
    return TextDecoder([codec](std::string_view bytes) {
        QStringDecoder decoder(codec.constData(), QStringDecoder::Flag::Stateless);
        QString text = decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
        return text.toStdString();
    });
}

std::string EncodeToCodePage(const std::string& codepage, const std::string& localText)
{
    QStringEncoder encoder(codepage.c_str(), QStringEncoder::Flag::Stateless);
    if (!encoder.isValid())
        return localText;
    QByteArray bytes = encoder.encode(QString::fromLocal8Bit(localText));
    if (encoder.hasError())
        return localText;
    return bytes.toStdString();
}

}  // namespace qm
