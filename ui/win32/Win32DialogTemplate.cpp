#include "Win32Api.h"

#include "Win32DialogTemplate.h"

#include "Utf16.h"

#include <array>
#include <string>

namespace
{
// The template's style bits and what each one is on Win32. A bit that has no Win32 meaning for a
// kind of control would be wrong there; the template uses each bit only where it has one.
struct SStyleBit
{
    EDlgStyle bit;
    DWORD nStyle;
    DWORD nExStyle;
};

constexpr std::array<SStyleBit, 10> kStyleBits{{
    {DLGSTYLE_DEFAULT_BUTTON, BS_DEFPUSHBUTTON, 0},
    {DLGSTYLE_TABSTOP, WS_TABSTOP, 0},
    {DLGSTYLE_DISABLED, WS_DISABLED, 0},
    {DLGSTYLE_GROUP, WS_GROUP, 0},
    {DLGSTYLE_CENTER, SS_CENTER, 0},
    {DLGSTYLE_BORDER, WS_BORDER, 0},
    {DLGSTYLE_VSCROLL, WS_VSCROLL, 0},
    // A drop-down list whose entries stay in the order they were added (no CBS_SORT).
    {DLGSTYLE_DROPDOWN, CBS_DROPDOWN, 0},
    {DLGSTYLE_SMOOTH, PBS_SMOOTH, 0},
    {DLGSTYLE_TRANSPARENT, 0, WS_EX_TRANSPARENT},
}};

// The class and the kind's own style of each kind of control.
struct SKind
{
    EDlgControlKind kind;
    const wchar_t* pszClass;
    DWORD nStyle;
};

constexpr std::array<SKind, 7> kKinds{{
    {EDlgControlKind::PushButton, L"Button", BS_PUSHBUTTON},
    {EDlgControlKind::StaticText, L"Static", SS_LEFT},
    // SS_BITMAP alone would resize the control to the bitmap's own size; the banner is drawn
    // into the template's frame instead.
    {EDlgControlKind::StaticBitmap, L"Static", SS_BITMAP | SS_REALSIZECONTROL},
    // SS_ICON alone would resize the control to the system's icon size; the icon is centred in
    // the template's frame instead.
    {EDlgControlKind::StaticIcon, L"Static", SS_ICON | SS_CENTERIMAGE},
    {EDlgControlKind::ComboBox, L"ComboBox", 0},
    {EDlgControlKind::ProgressBar, PROGRESS_CLASSW, 0},
    {EDlgControlKind::GroupBox, L"Button", BS_GROUPBOX},
}};

const SKind& FindKind(EDlgControlKind kind)
{
    for (const SKind& entry : kKinds)
    {
        if (entry.kind == kind)
        {
            return entry;
        }
    }
    return kKinds[1]; // every kind is in the table
}

// Appends the parts of a DLGTEMPLATEEX in the byte order of the x86 and x64 machines Windows
// runs on.
class CTemplateWriter
{
public:
    void Word(std::uint16_t nValue)
    {
        m_bytes.push_back(static_cast<std::uint8_t>(nValue & 0xFFu));
        m_bytes.push_back(static_cast<std::uint8_t>(nValue >> 8));
    }
    void Short(int nValue) { Word(static_cast<std::uint16_t>(static_cast<std::int16_t>(nValue))); }
    void Dword(std::uint32_t nValue)
    {
        Word(static_cast<std::uint16_t>(nValue & 0xFFFFu));
        Word(static_cast<std::uint16_t>(nValue >> 16));
    }
    void Byte(std::uint8_t nValue) { m_bytes.push_back(nValue); }
    // A UTF-8 text as NUL-terminated UTF-16.
    void Text(const char* pszText)
    {
        for (const char16_t ch : Utf8ToUtf16(pszText != nullptr ? pszText : ""))
        {
            Word(static_cast<std::uint16_t>(ch));
        }
        Word(0);
    }
    void WideText(const wchar_t* pszText)
    {
        for (; *pszText != L'\0'; ++pszText)
        {
            Word(static_cast<std::uint16_t>(*pszText));
        }
        Word(0);
    }
    void Ordinal(int nId)
    {
        Word(0xFFFF);
        Word(static_cast<std::uint16_t>(nId));
    }
    void AlignToDword()
    {
        while (m_bytes.size() % 4 != 0)
        {
            m_bytes.push_back(0);
        }
    }
    std::vector<std::uint8_t> Take() { return std::move(m_bytes); }

private:
    std::vector<std::uint8_t> m_bytes;
};
} // namespace

const wchar_t* Win32ControlClass(EDlgControlKind kind)
{
    return FindKind(kind).pszClass;
}

SWin32Styles Win32ControlStyles(const SDlgControl& control)
{
    SWin32Styles styles;
    styles.nStyle = WS_CHILD | WS_VISIBLE | FindKind(control.kind).nStyle;
    for (const SStyleBit& bit : kStyleBits)
    {
        if ((control.nStyles & bit.bit) != 0)
        {
            styles.nStyle |= bit.nStyle;
            styles.nExStyle |= bit.nExStyle;
        }
    }
    return styles;
}

SWin32Styles Win32DialogStyles()
{
    SWin32Styles styles;
    styles.nStyle = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
    styles.nExStyle = WS_EX_APPWINDOW;
    return styles;
}

std::vector<std::uint8_t> BuildDialogTemplateEx(const SDlgTemplate& dlg)
{
    CTemplateWriter writer;
    const SWin32Styles dialogStyles = Win32DialogStyles();
    writer.Word(1);      // dlgVer
    writer.Word(0xFFFF); // signature: the extended template
    writer.Dword(0);     // helpID
    writer.Dword(dialogStyles.nExStyle);
    writer.Dword(dialogStyles.nStyle);
    writer.Word(static_cast<std::uint16_t>(dlg.controls.size()));
    writer.Short(dlg.x);
    writer.Short(dlg.y);
    writer.Short(dlg.cx);
    writer.Short(dlg.cy);
    writer.Word(0); // no menu
    writer.Word(0); // the dialog manager's own window class
    writer.Text(dlg.pszCaption);
    // DS_SETFONT: the font the dialog units are measured in.
    writer.Word(static_cast<std::uint16_t>(dlg.nFontPointSize));
    writer.Word(FW_NORMAL);
    writer.Byte(0); // not italic
    writer.Byte(DEFAULT_CHARSET);
    writer.Text(dlg.pszFontFace);

    for (const SDlgControl& control : dlg.controls)
    {
        writer.AlignToDword();
        const SWin32Styles styles = Win32ControlStyles(control);
        writer.Dword(0); // helpID
        writer.Dword(styles.nExStyle);
        writer.Dword(styles.nStyle);
        writer.Short(control.x);
        writer.Short(control.y);
        writer.Short(control.cx);
        writer.Short(control.cy);
        writer.Dword(static_cast<std::uint32_t>(control.nId));
        writer.WideText(Win32ControlClass(control.kind));
        if (control.nResourceId != 0)
        {
            writer.Ordinal(control.nResourceId);
        }
        else
        {
            writer.Text(control.pszText);
        }
        writer.Word(0); // no creation data
    }
    return writer.Take();
}
