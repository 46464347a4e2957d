#include "TerminalBlock.h"

#include <algorithm>

CTerminalBlock::CTerminalBlock(std::FILE* pOut, SizeFn fnSize)
    : m_pOut(pOut)
    , m_fnSize(std::move(fnSize))
{
}

std::size_t CTerminalBlock::Width() const
{
    const STerminalSize size = m_fnSize ? m_fnSize() : STerminalSize{};
    const int nColumns = size.nColumns > 0 ? size.nColumns : kDefaultColumns;
    return static_cast<std::size_t>(std::max(nColumns - 1, 1));
}

void CTerminalBlock::Draw(const std::vector<std::string>& lines)
{
    const STerminalSize size = m_fnSize ? m_fnSize() : STerminalSize{};
    const std::size_t nWidth = Width();
    std::vector<std::string> shown = lines;
    // Rows short of the window's last one, so that the way back up stays on the screen.
    if (size.nRows > 2 && shown.size() > static_cast<std::size_t>(size.nRows - 1) &&
        shown.size() > 2)
    {
        const std::size_t nKeep = static_cast<std::size_t>(size.nRows - 3);
        const std::size_t nLeft = shown.size() - 1 - nKeep;
        std::vector<std::string> cut(shown.begin(),
                                     shown.begin() + static_cast<std::ptrdiff_t>(nKeep));
        cut.push_back("(" + std::to_string(nLeft) + " more not shown: a taller window shows them)");
        cut.push_back(shown.back());
        shown = std::move(cut);
    }
    std::string out;
    if (m_bShown)
    {
        out += '\r';
        if (m_nRows > 1)
        {
            out += "\x1b[" + std::to_string(m_nRows - 1) + "A";
        }
    }
    for (std::size_t i = 0; i < shown.size(); ++i)
    {
        if (i > 0)
        {
            out += '\n';
        }
        out += "\x1b[2K";
        out += FitToWidth(shown[i], nWidth);
    }
    if (m_bShown && shown.size() < m_nRows)
    {
        out += "\x1b[J"; // the rows the block no longer takes
    }
    std::fputs(out.c_str(), m_pOut);
    std::fflush(m_pOut);
    m_nRows = shown.size();
    m_bShown = !shown.empty();
}

void CTerminalBlock::End()
{
    if (m_bShown)
    {
        std::fputc('\n', m_pOut);
        m_bShown = false;
        m_nRows = 0;
    }
}

std::string FitToWidth(std::string_view text, std::size_t nWidth)
{
    return std::string(text.substr(0, nWidth));
}
