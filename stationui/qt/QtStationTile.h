#pragma once

#include "StationViewTexts.h"

#include <QFrame>

class QLabel;
class QProgressBar;
class QTimer;

// One port's tile on Qt: the texts of its STileView, each in a label of its own (named as the
// view's field: "port", "where", "badge", "state", "timeLeft", "doNotRemove", "last",
// "lastVersions", "counts") and the bar, on its role's colours. Labels that have no text are
// hidden; every label wraps, so that a narrow tile grows taller rather than cutting a word off.
//
// Threading: the window's thread.
class CQtStationTile : public QFrame
{
public:
    explicit CQtStationTile(QWidget* pParent = nullptr);

    void SetView(const STileView& view);
    const STileView& View() const { return m_view; }
    // The tile's colours turned round for a moment, once, to draw the eye to it.
    void Flash();
    bool IsFlashing() const { return m_bFlashing; }

    // The least width a tile is laid out at, and its height there with the tallest texts it
    // shows, for this font.
    static QSize LeastSize(const QFont& font);

    // The label of a field, by the name above.
    QLabel* Label(const char* pszName) const;
    QProgressBar* Bar() const { return m_pBar; }

private:
    void Paint();

    STileView m_view;
    QLabel* m_pPort;
    QLabel* m_pWhere;
    QLabel* m_pBadge;
    QLabel* m_pState;
    QProgressBar* m_pBar;
    QLabel* m_pTimeLeft;
    QLabel* m_pDoNotRemove;
    QLabel* m_pLast;
    QLabel* m_pLastVersions;
    QLabel* m_pCounts;
    QTimer* m_pFlashTimer;
    bool m_bFlashing = false;
    bool m_bPainted = false;
    SRoleColours m_painted; // the colours set last
};
