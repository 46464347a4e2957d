#pragma once

#include "StationSetupForm.h"

#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

// The station's setup on Qt, over CStationSetupForm: the ports with their identity, ticked; the
// record (the bench's own, a file, a server); the station's name, the operator, the work order;
// reinstall; sound; Start. Locked while the station runs.
//
// Threading: the window's thread.
class CQtStationSetup : public QWidget
{
public:
    CQtStationSetup(CStationSetupForm& form, QWidget* pParent = nullptr);

    // The form from the fields (ticks, texts, choices).
    void Store();
    // The fields from the form; the port list as the form holds it.
    void Load();
    void SetLocked(bool bLocked);
    // What keeps the station from starting, shown under Start ("" clears it).
    void ShowProblem(const std::string& strText);

    // Called when Start is pressed.
    void SetOnStart(std::function<void()> fnStart) { m_fnStart = std::move(fnStart); }

private:
    std::function<void()> m_fnStart;
    CStationSetupForm& m_form;
    QListWidget* m_pPorts;
    QCheckBox* m_pAllPorts;
    QPushButton* m_pRefresh;
    QRadioButton* m_pDefault;
    QRadioButton* m_pFile;
    QRadioButton* m_pServer;
    QLineEdit* m_pFileName;
    QPushButton* m_pBrowse;
    QLineEdit* m_pServerUri;
    QLineEdit* m_pStation;
    QLineEdit* m_pOperator;
    QLineEdit* m_pWorkOrder;
    QCheckBox* m_pReinstall;
    QCheckBox* m_pSound;
    QPushButton* m_pStart;
    QLabel* m_pProblem;
    QLabel* m_pLocked;
};
