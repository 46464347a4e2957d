#include "QtStationSetup.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace
{
QString Text(const std::string& strText)
{
    return QString::fromStdString(strText);
}

std::string Std(const QString& text)
{
    return text.trimmed().toStdString();
}
} // namespace

CQtStationSetup::CQtStationSetup(CStationSetupForm& form, QWidget* pParent)
    : QWidget(pParent)
    , m_form(form)
{
    auto* pLayout = new QVBoxLayout(this);

    m_pLocked = new QLabel(tr("The setup is locked while the station runs."), this);
    m_pLocked->setObjectName(QStringLiteral("locked"));
    m_pLocked->setVisible(false);
    pLayout->addWidget(m_pLocked);

    auto* pPortsBox = new QGroupBox(tr("Ports: tick one per fixture"), this);
    auto* pPortsLayout = new QVBoxLayout(pPortsBox);
    m_pPorts = new QListWidget(pPortsBox);
    m_pPorts->setObjectName(QStringLiteral("ports"));
    pPortsLayout->addWidget(m_pPorts);
    auto* pPortsRow = new QHBoxLayout;
    m_pAllPorts = new QCheckBox(tr("Serve every port, and every port that appears later"));
    m_pAllPorts->setObjectName(QStringLiteral("allPorts"));
    m_pRefresh = new QPushButton(tr("Look for ports again"));
    m_pRefresh->setObjectName(QStringLiteral("refresh"));
    pPortsRow->addWidget(m_pAllPorts, 1);
    pPortsRow->addWidget(m_pRefresh);
    pPortsLayout->addLayout(pPortsRow);
    pLayout->addWidget(pPortsBox, 1);

    auto* pRecordBox = new QGroupBox(tr("Record: where every unit's entry is kept"), this);
    auto* pRecordLayout = new QVBoxLayout(pRecordBox);
    m_pDefault = new QRadioButton(
        tr("The bench's own record: %1").arg(Text(m_form.DefaultRecord())), pRecordBox);
    m_pDefault->setObjectName(QStringLiteral("recordDefault"));
    m_pFile = new QRadioButton(tr("A file (.jsonl or .csv):"), pRecordBox);
    m_pFile->setObjectName(QStringLiteral("recordFile"));
    m_pServer = new QRadioButton(tr("A PostgreSQL server (URI):"), pRecordBox);
    m_pServer->setObjectName(QStringLiteral("recordServer"));
    auto* pGroup = new QButtonGroup(this);
    pGroup->addButton(m_pDefault);
    pGroup->addButton(m_pFile);
    pGroup->addButton(m_pServer);
    m_pFileName = new QLineEdit(pRecordBox);
    m_pFileName->setObjectName(QStringLiteral("recordFileName"));
    m_pBrowse = new QPushButton(tr("Choose..."), pRecordBox);
    m_pServerUri = new QLineEdit(pRecordBox);
    m_pServerUri->setObjectName(QStringLiteral("recordServerUri"));
    m_pServerUri->setPlaceholderText(QStringLiteral("postgresql://user@host/database"));
    pRecordLayout->addWidget(m_pDefault);
    auto* pFileRow = new QHBoxLayout;
    pFileRow->addWidget(m_pFile);
    pFileRow->addWidget(m_pFileName, 1);
    pFileRow->addWidget(m_pBrowse);
    pRecordLayout->addLayout(pFileRow);
    auto* pServerRow = new QHBoxLayout;
    pServerRow->addWidget(m_pServer);
    pServerRow->addWidget(m_pServerUri, 1);
    pRecordLayout->addLayout(pServerRow);
    pLayout->addWidget(pRecordBox);

    auto* pLabelsBox = new QGroupBox(tr("Every entry carries"), this);
    auto* pLabels = new QFormLayout(pLabelsBox);
    m_pStation = new QLineEdit(pLabelsBox);
    m_pStation->setObjectName(QStringLiteral("stationName"));
    m_pStation->setPlaceholderText(tr("the host's name"));
    m_pOperator = new QLineEdit(pLabelsBox);
    m_pOperator->setObjectName(QStringLiteral("operator"));
    m_pWorkOrder = new QLineEdit(pLabelsBox);
    m_pWorkOrder->setObjectName(QStringLiteral("workOrder"));
    m_pWorkOrder->setPlaceholderText(tr("optional"));
    pLabels->addRow(tr("Station's name:"), m_pStation);
    pLabels->addRow(tr("Operator:"), m_pOperator);
    pLabels->addRow(tr("Work order or lot:"), m_pWorkOrder);
    pLayout->addWidget(pLabelsBox);

    m_pReinstall = new QCheckBox(tr("Load units that already run this version again"), this);
    m_pReinstall->setObjectName(QStringLiteral("reinstall"));
    m_pSound = new QCheckBox(tr("A failed unit plays the warning sound"), this);
    m_pSound->setObjectName(QStringLiteral("sound"));
    pLayout->addWidget(m_pReinstall);
    pLayout->addWidget(m_pSound);

    auto* pStartRow = new QHBoxLayout;
    m_pProblem = new QLabel(this);
    m_pProblem->setObjectName(QStringLiteral("problem"));
    m_pProblem->setWordWrap(true);
    m_pProblem->setStyleSheet(QStringLiteral("color: rgb(170,40,0); font-weight: bold;"));
    m_pStart = new QPushButton(tr("Start"), this);
    m_pStart->setObjectName(QStringLiteral("start"));
    m_pStart->setDefault(true);
    pStartRow->addWidget(m_pProblem, 1);
    pStartRow->addWidget(m_pStart);
    pLayout->addLayout(pStartRow);

    connect(m_pStart, &QPushButton::clicked, this, [this] {
        if (m_fnStart)
        {
            m_fnStart();
        }
    });
    connect(m_pRefresh, &QPushButton::clicked, this, [this] {
        Store();
        m_form.ListPorts();
        Load();
    });
    connect(m_pAllPorts, &QCheckBox::toggled, m_pPorts, &QWidget::setDisabled);
    connect(m_pBrowse, &QPushButton::clicked, this, [this] {
        const QString file = QFileDialog::getSaveFileName(
            this, tr("The record"), m_pFileName->text(), tr("Records (*.jsonl *.csv)"), nullptr,
            QFileDialog::DontConfirmOverwrite);
        if (!file.isEmpty())
        {
            m_pFileName->setText(file);
            m_pFile->setChecked(true);
        }
    });
    connect(m_pFileName, &QLineEdit::textEdited, this, [this] { m_pFile->setChecked(true); });
    connect(m_pServerUri, &QLineEdit::textEdited, this, [this] { m_pServer->setChecked(true); });
    Load();
}

void CQtStationSetup::Load()
{
    m_pPorts->clear();
    for (const SSetupPort& port : m_form.Ports())
    {
        auto* pItem = new QListWidgetItem(Text(port.strLine), m_pPorts);
        pItem->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        pItem->setCheckState(port.bTicked ? Qt::Checked : Qt::Unchecked);
    }
    if (m_form.Ports().empty())
    {
        auto* pItem = new QListWidgetItem(tr("No serial port found. Plug the adapters in, then "
                                             "look for ports again."),
                                          m_pPorts);
        pItem->setFlags(Qt::NoItemFlags);
    }
    m_pAllPorts->setChecked(m_form.bAllPorts);
    m_pPorts->setDisabled(m_form.bAllPorts);
    m_pDefault->setChecked(m_form.recordKind == ERecordKind::Default);
    m_pFile->setChecked(m_form.recordKind == ERecordKind::File);
    m_pServer->setChecked(m_form.recordKind == ERecordKind::Server);
    m_pFileName->setText(Text(m_form.strRecordFile));
    m_pServerUri->setText(Text(m_form.strRecordServer));
    m_pStation->setText(Text(m_form.labels.strStation));
    m_pOperator->setText(Text(m_form.labels.strOperator));
    m_pWorkOrder->setText(Text(m_form.labels.strWorkOrder));
    m_pReinstall->setChecked(m_form.bReinstall);
    m_pSound->setChecked(m_form.bSound);
}

void CQtStationSetup::Store()
{
    std::vector<SSetupPort>& ports = m_form.Ports();
    for (int i = 0; i < m_pPorts->count() && static_cast<std::size_t>(i) < ports.size(); ++i)
    {
        ports[static_cast<std::size_t>(i)].bTicked = m_pPorts->item(i)->checkState() == Qt::Checked;
    }
    m_form.bAllPorts = m_pAllPorts->isChecked();
    m_form.recordKind = m_pServer->isChecked() ? ERecordKind::Server
                        : m_pFile->isChecked() ? ERecordKind::File
                                               : ERecordKind::Default;
    m_form.strRecordFile = Std(m_pFileName->text());
    m_form.strRecordServer = Std(m_pServerUri->text());
    m_form.labels.strStation = Std(m_pStation->text());
    m_form.labels.strOperator = Std(m_pOperator->text());
    m_form.labels.strWorkOrder = Std(m_pWorkOrder->text());
    m_form.bReinstall = m_pReinstall->isChecked();
    m_form.bSound = m_pSound->isChecked();
}

void CQtStationSetup::SetLocked(bool bLocked)
{
    m_pLocked->setVisible(bLocked);
    for (QWidget* pChild : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    {
        if (pChild != m_pLocked)
        {
            pChild->setEnabled(!bLocked);
        }
    }
}

void CQtStationSetup::ShowProblem(const std::string& strText)
{
    m_pProblem->setText(Text(strText));
}
