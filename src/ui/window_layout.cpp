#include "ui/window_layout.h"

#include "ui/clickable_line_edit.h"
#include "ui/cnpj_validator.h"
#include "ui/png_image.h"
#include "ui/main_window.h"
#include "ui/portuguese_file_list.h"
#include "ui/window_fonts.h"

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

// Outside any namespace, as the resource system requires.
static void initResources()
{
    Q_INIT_RESOURCE(resources);
}

namespace Gui {

namespace {

const QStringList noticeLines = {
    QStringLiteral("Utilitário para geração do \"Código de Vinculação\" utilizado na ativação do equipamento S@T."),
    QStringLiteral(" "),
    QStringLiteral("Verifique a linha completa produtos para Automação Comercial da ZORVEL no site: "),
    QStringLiteral("www.zorvel.com.br"),
};

QStringList certificateFilters()
{
    return {
        QStringLiteral("Arquivos p12 (*.p12)"),
        QStringLiteral("pfx (*.pfx)"),
#ifdef Q_OS_WIN
        QStringLiteral("Todos (*.*)"),
#else
        // "*.*" hides names without a dot here; "all files" is "*".
        QStringLiteral("Todos (*)"),
#endif
    };
}

// The logo fitted into box, keeping its proportions, drawn from the copy made at the
// box's size or at twice it, whichever suits the screen's pixel density.
QPixmap logoPixmap(const QSize &box, qreal devicePixelRatio)
{
    QPixmap logo = programPng(devicePixelRatio > 1.0 ? QStringLiteral(":/logo-248.png") : QStringLiteral(":/logo-124.png"));
    const QSize target = box * devicePixelRatio;
    if (logo.width() > target.width() || logo.height() > target.height())
        logo = logo.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    logo.setDevicePixelRatio(qMax(qreal(logo.width()) / box.width(), qreal(logo.height()) / box.height()));
    return logo;
}

QLineEdit *addLabelledField(QWidget *form, const char *name, const QString &label, const QRect &place,
                            bool labelAbove)
{
    auto *field = new QLineEdit(form);
    field->setObjectName(QLatin1String(name));
    field->setGeometry(place);

    auto *caption = new QLabel(label, form);
    caption->setObjectName(QLatin1String(name) + QStringLiteral("Label"));
    caption->setBuddy(field);
    const QFontMetrics metrics(caption->font());
    const QSize size(metrics.horizontalAdvance(label), metrics.height());
    if (labelAbove) // starts at the field's left edge, ends 3 pixels above it
        caption->setGeometry(QRect(QPoint(place.left(), place.top() - 3 - size.height()), size));
    else // ends 3 pixels before the field, centred on its height
        caption->setGeometry(QRect(QPoint(place.left() - 3 - size.width(),
                                          place.top() + (place.height() - size.height()) / 2),
                                   size));
    return field;
}

void buildOutputAreas(TForm1 &form)
{
    QPlainTextEdit *memo = form.Memo = new QPlainTextEdit(&form);
    memo->setObjectName(QStringLiteral("Memo"));
    memo->setGeometry(11, 136, 490, 132);
    memo->setReadOnly(true);
    memo->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    memo->setFont(outputFont());
    memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memo->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo->setFocusPolicy(Qt::ClickFocus);  // skipped by Tab, still selectable for copying
    memo->setAccessibleName(QStringLiteral("Código de Vinculação gerado"));
    memo->setContextMenuPolicy(Qt::CustomContextMenu);

    QTextEdit *notice = form.Memo1 = new QTextEdit(&form);
    notice->setObjectName(QStringLiteral("Memo1"));
    notice->setAccessibleName(QStringLiteral("Aviso"));
    notice->setGeometry(8, 276, 493, 59);
    notice->setAcceptRichText(false);
    notice->setTabChangesFocus(true);
    notice->setLineWrapMode(QTextEdit::WidgetWidth);
    notice->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    notice->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QTextOption centred = notice->document()->defaultTextOption();
    centred.setAlignment(Qt::AlignHCenter);
    notice->document()->setDefaultTextOption(centred);
}

// The box keeps its place; its lines take the height the platform's fonts give them, which
// on Windows is more than the box had (the first sentence takes two lines there). Where they
// do not all fit: the margins around the text give way first, then the blank line between
// the sentences shrinks to a pixel, and only then a scroll bar shows, so that no line is
// ever out of the user's reach.
void fitNotice(QTextEdit *notice)
{
    QTextDocument *text = notice->document();
    const qreal room = notice->viewport()->height();
    const auto fits = [&] { return text->size().height() <= room; };
    if (fits())
        return;
    const qreal margin = text->documentMargin();
    text->setDocumentMargin(qMax<qreal>(0, margin - (text->size().height() - room) / 2));
    if (fits())
        return;
    QTextCursor blank(text->findBlockByNumber(1));
    if (blank.block().text().trimmed().isEmpty()) {
        QTextBlockFormat thin = blank.blockFormat();
        thin.setLineHeight(1, QTextBlockFormat::FixedHeight);
        blank.setBlockFormat(thin);
        if (fits())
            return;
    }
    notice->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

} // namespace

void buildWindowLayout(TForm1 &form)
{
    initResources();
    form.setObjectName(QStringLiteral("Form1"));
    form.setWindowTitle(QStringLiteral("Gerador de Código de Vinculação (Versão 1.00)"));
    form.setFont(windowFont());
    form.resize(509, 343);

    form.EdtSH = addLabelledField(&form, "EdtSH", QStringLiteral("CNPJ Software House:"), {123, 10, 121, 21}, false);
    form.EdtContr =
        addLabelledField(&form, "EdtContr", QStringLiteral("CNPJ Contribuinte:"), {123, 37, 121, 21}, false);
    for (QLineEdit *cnpj : {form.EdtSH, form.EdtContr})
        cnpj->setValidator(new CnpjValidator(cnpj));

    form.EditArquivo = addLabelledField(&form, "EditArquivo", QStringLiteral("Certificado Digital (p12 / pfx): "),
                                        {13, 78, 333, 21}, true);
    form.EditArquivo->setReadOnly(true);

    ClickableLineEdit *browse = form.EditProcurar = new ClickableLineEdit(QStringLiteral("..."), &form);
    browse->setObjectName(QStringLiteral("EditProcurar"));
    browse->setGeometry(348, 78, 26, 21);
    browse->setReadOnly(true);
    browse->setAlignment(Qt::AlignCenter);
    browse->setAccessibleName(QStringLiteral("Procurar certificado"));

    form.EdtSenha =
        addLabelledField(&form, "EdtSenha", QStringLiteral("Senha do Certificado:"), {380, 78, 121, 21}, true);
    form.EdtSenha->setEchoMode(QLineEdit::Password);

    QPushButton *sign = form.BtnAssin = new QPushButton(QStringLiteral("Assinar"), &form);
    sign->setObjectName(QStringLiteral("BtnAssin"));
    sign->setGeometry(218, 105, 75, 25);
    sign->setEnabled(false);
    sign->setAutoDefault(false);
    sign->setDefault(false);

    buildOutputAreas(form);

    QLabel *logo = form.Image1 = new QLabel(&form);
    logo->setObjectName(QStringLiteral("Image1"));
    logo->setGeometry(375, 6, 124, 50);
    logo->setAlignment(Qt::AlignCenter);
    logo->setAttribute(Qt::WA_TranslucentBackground);
    logo->setPixmap(logoPixmap(logo->size(), form.devicePixelRatioF()));

    QWidget::setTabOrder(form.EdtSH, form.EdtContr);
    QWidget::setTabOrder(form.EdtContr, form.EditArquivo);
    QWidget::setTabOrder(form.EditArquivo, form.EditProcurar);
    QWidget::setTabOrder(form.EditProcurar, form.EdtSenha);
    QWidget::setTabOrder(form.EdtSenha, form.BtnAssin);
    QWidget::setTabOrder(form.BtnAssin, form.Memo1);
    form.EdtSH->setFocus();
}

void showWindowNotice(QTextEdit *notice)
{
    notice->setPlainText(noticeLines.first());
    for (qsizetype i = 1; i < noticeLines.size(); ++i)
        notice->append(noticeLines.at(i));
    fitNotice(notice);
}

QFileDialog *certificateFileDialog(QFileDialog *made, QWidget *form)
{
    QFileDialog *dialog = made;
    if (!dialog) {
        dialog = new QFileDialog(form);
        dialog->setObjectName(QStringLiteral("OpenDialog1"));
        usePortugueseFileList(dialog);
    }
    dialog->setWindowTitle(QStringLiteral("Abrir Arquivo"));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::AnyFile);  // a typed name is taken as it is
    dialog->setNameFilters(certificateFilters());
    dialog->selectNameFilter(certificateFilters().first());
    return dialog;
}

} // namespace Gui
