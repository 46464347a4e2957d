#include "QtDialogBuilder.h"

#include "QtPortCombo.h"

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <utility>

namespace
{
// The sans-serif face the layout is made for (every status text fits its line in it); it is on
// every Debian system (fonts-dejavu-core). Without it the platform's sans-serif face stands in.
const char* const kPreferredFaces[] = {"DejaVu Sans"};

int MulDiv(int nValue, int nMultiplier, int nDivisor)
{
    const long long nProduct = static_cast<long long>(nValue) * nMultiplier;
    const long long nHalf = nDivisor / 2;
    return static_cast<int>(nProduct >= 0 ? (nProduct + nHalf) / nDivisor
                                          : (nProduct - nHalf) / nDivisor);
}

QPixmap LoadBitmapResource(int nId)
{
    return QPixmap(QStringLiteral(":/tarvold/bitmap/%1.png").arg(nId));
}

// A picture drawn to fill the rectangle: scaled until it covers it, keeping its proportions,
// and cut to it around its centre.
QPixmap CoverPixmap(const QPixmap& source, const QSize& size, qreal dDevicePixelRatio)
{
    if (source.isNull() || size.isEmpty())
    {
        return {};
    }
    const QSize devSize = size * dDevicePixelRatio;
    const QPixmap scaled =
        source.scaled(devSize, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    QPixmap result =
        scaled.copy((scaled.width() - devSize.width()) / 2,
                    (scaled.height() - devSize.height()) / 2, devSize.width(), devSize.height());
    result.setDevicePixelRatio(dDevicePixelRatio);
    return result;
}
} // namespace

CQtDialogBuilder::CQtDialogBuilder(QDialog& dialog, const QSize& baseUnits, Notify fnNotify)
    : m_dialog(dialog)
    , m_baseUnits(baseUnits)
    , m_fnNotify(std::move(fnNotify))
{
}

QFont CQtDialogBuilder::DialogFont(int nPointSize)
{
    QFont font;
    const QStringList families = QFontDatabase::families();
    for (const char* pszFace : kPreferredFaces)
    {
        if (families.contains(QString::fromLatin1(pszFace)))
        {
            font.setFamily(QString::fromLatin1(pszFace));
            break;
        }
    }
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(nPointSize);
    return font;
}

QSize CQtDialogBuilder::BaseUnits(const QFont& font)
{
    // The average width of the 52 letters, rounded, and the character height.
    const QFontMetrics metrics(font);
    const int nLettersWidth = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return QSize((nLettersWidth / 26 + 1) / 2, metrics.height());
}

QRect CQtDialogBuilder::DialogUnitsToPixels(const QRect& rectDlu, const QSize& baseUnits)
{
    return QRect(MulDiv(rectDlu.x(), baseUnits.width(), 4),
                 MulDiv(rectDlu.y(), baseUnits.height(), 8),
                 MulDiv(rectDlu.width(), baseUnits.width(), 4),
                 MulDiv(rectDlu.height(), baseUnits.height(), 8));
}

QIcon CQtDialogBuilder::LoadIcon(int nId)
{
    QIcon icon;
    const QDir dir(QStringLiteral(":/tarvold/icon/%1").arg(nId));
    for (const QString& strFile : dir.entryList({QStringLiteral("*.png")}, QDir::Files))
    {
        icon.addFile(dir.filePath(strFile));
    }
    return icon;
}

QWidget* CQtDialogBuilder::CreateControl(const SDlgControl& control) const
{
    const QRect rect =
        DialogUnitsToPixels(QRect(control.x, control.y, control.cx, control.cy), m_baseUnits);
    QWidget* pWidget = nullptr;
    switch (control.kind)
    {
    case EDlgControlKind::PushButton:
        pWidget = CreateButton(control);
        break;
    case EDlgControlKind::StaticText:
        pWidget = CreateText(control);
        break;
    case EDlgControlKind::StaticBitmap:
        pWidget = CreateBitmap(control, rect);
        break;
    case EDlgControlKind::StaticIcon:
        pWidget = CreateIcon(control, rect);
        break;
    case EDlgControlKind::ComboBox:
        // Placed by itself: the template's height includes the dropped-down list.
        return CreatePortList(control, rect);
    case EDlgControlKind::ProgressBar:
        pWidget = CreateProgressBar();
        break;
    case EDlgControlKind::GroupBox:
        pWidget = CreateGroupBox(control);
        break;
    }
    pWidget->setGeometry(rect);
    return pWidget;
}

QWidget* CQtDialogBuilder::CreateButton(const SDlgControl& control) const
{
    auto* pButton = new QPushButton(QString::fromUtf8(control.pszText), &m_dialog);
    pButton->setDefault((control.nStyles & DLGSTYLE_DEFAULT_BUTTON) != 0);
    QObject::connect(pButton, &QPushButton::clicked, [fnNotify = m_fnNotify, nId = control.nId] {
        fnNotify(nId, EControlNotify::Clicked);
    });
    return pButton;
}

QWidget* CQtDialogBuilder::CreateText(const SDlgControl& control) const
{
    auto* pLabel = new QLabel(QString::fromUtf8(control.pszText), &m_dialog);
    // Texts that come from a device or the system are shown as they are, never as markup.
    pLabel->setTextFormat(Qt::PlainText);
    pLabel->setWordWrap(true);
    pLabel->setAlignment(
        ((control.nStyles & DLGSTYLE_CENTER) != 0 ? Qt::AlignHCenter : Qt::AlignLeft) |
        Qt::AlignTop);
    return pLabel;
}

QWidget* CQtDialogBuilder::CreateBitmap(const SDlgControl& control, const QRect& rect) const
{
    auto* pLabel = new QLabel(&m_dialog);
    if ((control.nStyles & DLGSTYLE_BORDER) != 0)
    {
        pLabel->setFrameShape(QFrame::Box);
        pLabel->setLineWidth(1);
    }
    // Sized first: the picture fills what the frame leaves.
    pLabel->setGeometry(rect);
    pLabel->setPixmap(CoverPixmap(LoadBitmapResource(control.nResourceId),
                                  pLabel->contentsRect().size(), m_dialog.devicePixelRatioF()));
    return pLabel;
}

QWidget* CQtDialogBuilder::CreateIcon(const SDlgControl& control, const QRect& rect) const
{
    auto* pLabel = new QLabel(&m_dialog);
    const int nSide = std::min(rect.width(), rect.height());
    pLabel->setPixmap(LoadIcon(control.nResourceId).pixmap(nSide, nSide));
    pLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return pLabel;
}

QWidget* CQtDialogBuilder::CreatePortList(const SDlgControl& control, const QRect& rect) const
{
    auto* pCombo = new CQtPortCombo(&m_dialog);
    // A list to choose from: a typed text could name no port.
    pCombo->setEditable(false);
    pCombo->setMaxVisibleItems(12);
    pCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    const int nId = control.nId;
    QObject::connect(pCombo, &QComboBox::currentIndexChanged,
                     [fnNotify = m_fnNotify, nId] { fnNotify(nId, EControlNotify::SelChange); });
    QObject::connect(pCombo, &QComboBox::activated, [fnNotify = m_fnNotify, nId, pCombo] {
        if (pCombo->IsPickingFromList())
        {
            fnNotify(nId, EControlNotify::SelEndOk);
        }
    });
    // The closed box is as high as its font needs.
    pCombo->setGeometry(rect.x(), rect.y(), rect.width(), pCombo->sizeHint().height());
    return pCombo;
}

QWidget* CQtDialogBuilder::CreateProgressBar() const
{
    auto* pBar = new QProgressBar(&m_dialog);
    pBar->setRange(0, 100);
    pBar->setValue(0);
    pBar->setTextVisible(false);
    return pBar;
}

QWidget* CQtDialogBuilder::CreateGroupBox(const SDlgControl& control) const
{
    auto* pGroup = new QGroupBox(QString::fromUtf8(control.pszText), &m_dialog);
    pGroup->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The frame runs through the middle of the title, so that the box fills the rectangle the
    // template gives it from its top edge.
    pGroup->setStyleSheet(QStringLiteral(
        "QGroupBox { border: 1px solid palette(mid); border-radius: 3px; margin-top: 0.5em; }"
        "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
        " left: 7px; padding: 0 3px; }"));
    return pGroup;
}
