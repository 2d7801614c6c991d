#include "tools/filters/ConvolutionForm.h"
#include "tools/common/ToolControls.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

TfrmConvolutionFilter::TfrmConvolutionFilter(QWidget *AOwner)
    : TInPlaceToolDialog(AOwner, {QStringLiteral("Convolution Filter"), QSize(537, 296), oi::WM_CONVOLUTION_DONE})
{
    auto *columns = new QHBoxLayout;
    Body()->addLayout(columns);

    grpFilters = new QGroupBox(QStringLiteral("Filters"), this);
    grpFilters->setObjectName(QStringLiteral("grpFilters"));
    auto *filtersBox = new QVBoxLayout(grpFilters);
    lstFilters = new QListWidget(grpFilters);
    lstFilters->setObjectName(QStringLiteral("lstFilters"));
    for (int i = 0; i < kConvolutionPresetCount; ++i)
        lstFilters->addItem(QString::fromLatin1(ConvolutionPresetName(i)));
    filtersBox->addWidget(lstFilters);
    columns->addWidget(grpFilters, 1);
    lstFilters->setMinimumWidth(lstFilters->sizeHintForColumn(0) + 28);

    grpKernel = new QGroupBox(QStringLiteral("Kernel"), this);
    grpKernel->setObjectName(QStringLiteral("grpKernel"));
    auto *grid = new QGridLayout(grpKernel);
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c) {
            const QByteArray name = QByteArray("edt") + char('A' + r) + char('1' + c);
            TNumEdit *e = oi::tooldlg::numEdit(grpKernel, name.constData(), -1000.0, 1000.0, 1.0, 0.0);
            e->setFixedWidth(46);
            Edits[r][c] = e;
            grid->addWidget(e, r, c);
            connect(e, &TNumEdit::OnUpdated, this, [this] { UpdatePreview(); });
        }
    auto *buttons = new QHBoxLayout;
    btnPreview = new QPushButton(QStringLiteral("Preview"), grpKernel);
    btnPreview->setObjectName(QStringLiteral("btnPreview"));
    btnReset = new QPushButton(QStringLiteral("Reset"), grpKernel);
    btnReset->setObjectName(QStringLiteral("btnReset"));
    buttons->addStretch(1);
    buttons->addWidget(btnPreview);
    buttons->addWidget(btnReset);
    grid->addLayout(buttons, 5, 0, 1, 5);
    columns->addWidget(grpKernel, 0);

    // The first preset is chosen when the dialog opens; the first preview
    // (at show) draws with it.
    lstFilters->setCurrentRow(0);
    FillGrid(0);

    // A click fills the grid and redraws; the selection moving by keyboard
    // does the same, also on the row already chosen.
    connect(lstFilters, &QListWidget::currentRowChanged, this, [this](int row) { PresetChosen(row); });
    connect(lstFilters, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { PresetChosen(lstFilters->row(item)); });
    connect(btnPreview, &QPushButton::clicked, this, [this] { UpdatePreview(); });
    connect(btnReset, &QPushButton::clicked, this, [this] { ResetGrid(); });
}

TConvolutionKernel TfrmConvolutionFilter::GridKernel() const
{
    TConvolutionKernel k{};
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c)
            k[kernelIndex(r, c)] = static_cast<float>(Edits[r][c]->FloatValue());
    return k;
}

void TfrmConvolutionFilter::FillGrid(int Item)
{
    const TConvolutionKernel k = ConvolutionPreset(Item);
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c)
            Edits[r][c]->setFloatValue(k[kernelIndex(r, c)]);
}

void TfrmConvolutionFilter::PresetChosen(int Item)
{
    if (Item < 0 || Item >= kConvolutionPresetCount)
        return;
    // The grid may hold an edit never committed, and the preview shows what
    // was last handed over, not the grid: the click puts the preset in the
    // grid and redraws unless the preview already shows it.
    FillGrid(Item);
    if (WorkerBase() && Worker<TConvolutionFilterThread>()->HandedOver().FilterKernel == ConvolutionPreset(Item))
        return;
    UpdatePreview();
}

void TfrmConvolutionFilter::ResetGrid()
{
    // Zeroes only: the preview keeps the last kernel until the next change.
    for (auto &row : Edits)
        for (TNumEdit *e : row)
            e->setFloatValue(0.0);
}

std::unique_ptr<oi::inplace::TInPlaceWorkerBase> TfrmConvolutionFilter::CreateWorker()
{
    return std::make_unique<TConvolutionFilterThread>();
}

bool TfrmConvolutionFilter::HandOver(bool Preview)
{
    return Worker<TConvolutionFilterThread>()->HandOver(TConvolutionFilterParams{GridKernel()}, Preview);
}

QList<QWidget *> TfrmConvolutionFilter::OkDisables() const
{
    return {btnPreview};
}
