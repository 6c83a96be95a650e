/*
 * Shows a sidebar beside a detail column and keeps both in step with one selected tag. A click in
 * the sidebar goes through pick() to select(), which updates the rows, swaps the detail view when
 * its key changes and then refits the columns. Changes to the sidebar's visibility pass through
 * setColumns(), which turns the flags hidden, folded and over into parent, visibility and focus.
 * The per-module sign-ins supply the footer's pieces and the sidebar's sections, so they are made
 * before the layout and destroyed after it.
 */
#include "ShellView.h"

#include "Accessibility.h"
#include "AppModel.h"
#include "Avatar.h"
#include "ElidedLabel.h"
#include "MessagesModule.h"
#include "MessagesRoute.h"
#include "PlainButton.h"
#include "QuorbMark.h"
#include "ReadingOrder.h"
#include "ServiceOrigin.h"
#include "SidebarRow.h"
#include "SidebarSection.h"
#include "SymbolIcon.h"
#include "TextBound.h"
#include "TextPaint.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QShortcut>
#include <QShowEvent>
#include <QSplitter>
#include <QSplitterHandle>
#include <QVBoxLayout>

#include <algorithm>

namespace quorb {

namespace {

using ViewText::fill;

// The divider between the columns: one hairline.
class Handle : public QSplitterHandle {
public:
    Handle(Qt::Orientation orientation, QSplitter* parent, QColor color)
        : QSplitterHandle(orientation, parent)
        , m_color(std::move(color)) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), m_color);
    }

private:
    QColor m_color;
};

// Exists to supply the painted divider: QSplitter makes its handles through the virtual
// createHandle().
class Splitter : public QSplitter {
public:
    Splitter(QColor color, QWidget* parent)
        : QSplitter(Qt::Horizontal, parent)
        , m_color(std::move(color)) {}

protected:
    QSplitterHandle* createHandle() override { return new Handle(orientation(), this, m_color); }

private:
    QColor m_color;
};

// The sidebar's footer, with a hairline along its top edge.
class Footer : public QWidget {
public:
    Footer(QColor edge, QWidget* parent)
        : QWidget(parent)
        , m_edge(std::move(edge)) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(QRect(0, 0, width(), 1), m_edge);
    }

private:
    QColor m_edge;
};

// What the detail column shows beside a sidebar laid over it: its content dimmed, and the
// sidebar's edge. A click on it puts the sidebar away.
class Scrim : public QWidget {
public:
    Scrim(QColor dim, QColor edge, std::function<void()> clicked, QWidget* parent)
        : QWidget(parent)
        , m_dim(std::move(dim))
        , m_edge(std::move(edge))
        , m_clicked(std::move(clicked)) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), m_dim);
        // The scrim begins where the sidebar ends, so its first pixel column is the border between
        // them.
        p.fillRect(QRect(0, 0, 1, height()), m_edge);
    }
    // Accepted so that the press stops here instead of travelling on to the shell. It acts on the
    // press, not the release, and for whichever button was used.
    void mousePressEvent(QMouseEvent* event) override {
        event->accept();
        m_clicked();
    }

private:
    QColor m_dim;
    QColor m_edge;
    std::function<void()> m_clicked;
};

} // namespace

ShellView::ShellView(AppModel& model, Account account, std::function<void()> checkForUpdates,
                     const Theme& theme, ShellServices services, QWidget* parent)
    : QWidget(parent)
    , m_model(&model)
    , m_account(std::move(account))
    , m_checkForUpdates(std::move(checkForUpdates))
    , m_theme(theme)
    , m_modules(services.modules) {
    // A clicked social notification names its conversation through Messages' route.
    if (const auto* messages = messages::MessagesModule::find(m_modules)) {
        // Held weakly: once the route is destroyed, calling the function does nothing.
        QPointer<messages::MessagesRoute> route = &messages->route();
        m_messagesRoute = [route](const QUrl& url) {
            if (route)
                route->open(url);
        };
    }
    // Each module the account may use lives for this sign-in; the sidebar hosts its pieces.
    const SignInServices moduleServices{services.sleep, services.motion};
    // Must run before makeFooter() and makeList(), which ask these sign-ins for their pieces. A
    // module whose signIn() returns null gets no entry here but still gets its row in the sidebar.
    for (const QuorbModule* module : available()) {
        if (std::unique_ptr<ModuleSignIn> signIn = module->signIn(context(), moduleServices))
            m_signIns.emplace_back(module->id(), std::move(signIn));
    }
    fill(this, m_theme.ground);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_splitter = new Splitter(m_theme.edge, this);
    m_splitter->setHandleWidth(1);
    // Dragging the divider cannot squeeze a column to nothing, so hiding the sidebar stays a
    // matter for setColumns().
    m_splitter->setChildrenCollapsible(false);
    layout->addWidget(m_splitter);

    m_sidebar = new QWidget(m_splitter);
    m_sidebar->setObjectName(QStringLiteral("sidebar"));
    fill(m_sidebar, m_theme.ground);
    m_sidebar->setMinimumWidth(sidebarMinimum);
    m_sidebar->setMaximumWidth(sidebarMaximum);
    auto* column = new QVBoxLayout(m_sidebar);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeHeader());

    auto* scroll = new QScrollArea(m_sidebar);
    // Its rows are the Tab stops; the area brings the focused one into view.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    fill(scroll->viewport(), m_theme.ground);
    m_list = new QWidget;
    fill(m_list, m_theme.ground);
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(8, 0, 8, 12);
    m_listLayout->setSpacing(2);
    scroll->setWidget(m_list);
    column->addWidget(scroll, 1);
    column->addWidget(makeFooter());

    m_detail = new QWidget(m_splitter);
    m_detail->setObjectName(QStringLiteral("detail"));
    fill(m_detail, m_theme.ground);
    auto* detailLayout = new QVBoxLayout(m_detail);
    detailLayout->setContentsMargins(0, 0, 0, 0);

    m_splitter->addWidget(m_sidebar);
    m_splitter->addWidget(m_detail);
    // With factors 0 and 1, resizing the window changes the detail column and leaves the sidebar's
    // width alone as far as the limits allow.
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({sidebarIdeal, 10000});
    connect(m_splitter, &QSplitter::splitterMoved, this, [this] {
        // Widened by hand only as far as the detail column keeps its least width.
        const int handle = m_splitter->handleWidth();
        // In a window 900 wide, with a handle of 1 and a detail column that needs 600, the sidebar
        // may grow to 299. When the window leaves less than sidebarMinimum, the minimum wins.
        const int most = std::max(width() - handle - leastDetailWidth(), sidebarMinimum);
        if (m_splitter->sizes().value(0) > most)
            m_splitter->setSizes({most, std::max(0, width() - handle - most)});
        // Read back after the correction, so the remembered width is the one in effect.
        // fitColumns() uses it to decide on folding and setColumns() to restore the column.
        m_sidebarWidth = m_splitter->sizes().value(0, m_sidebarWidth);
    });

    // The detail column under a sidebar laid over it: the ground, most of the way.
    QColor dim = m_theme.ground;
    dim.setAlphaF(0.7F);
    // A child of the shell in no layout: placeOverlay() sets its geometry by hand.
    m_scrim = new Scrim(
        dim, m_theme.edge, [this] { closeOverlay(); }, this);
    Accessibility::setDecorative(m_scrim);
    m_scrim->hide();
    // Works only while the focus is within the sidebar, and setColumns() enables it only for the
    // overlay, so at other times Escape is left to whoever else handles it.
    m_escape = new QShortcut(QKeySequence(Qt::Key_Escape), m_sidebar);
    m_escape->setContext(Qt::WidgetWithChildrenShortcut);
    m_escape->setEnabled(false);
    connect(m_escape, &QShortcut::activated, this, &ShellView::closeOverlay);
    // Tab, or anything else, that takes the focus out of the overlay puts it away.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // No focus at all, or a focus in another window, leaves the overlay up; only a widget of
        // this window outside the sidebar closes it.
        if (m_columns.over && now && now->window() == window() && !m_sidebar->isAncestorOf(now))
            closeOverlay();
    });

    makeList();
    // Shows a placeholder until showEvent() selects the first module.
    refreshDetail();
}

ShellView::~ShellView() {
    // Needs the sections alive: they are children of the sidebar's list and go with the sidebar
    // below.
    setSectionsActive(false);
    // The focus moves as the pieces go: none of it is this shell's business any more.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    // The sidebar's module pieces go before the sign-ins they were made by, also while the
    // sidebar is laid over the detail column, out of the split view.
    delete m_sidebar;
    // The detail view goes with the splitter, also ahead of the sign-ins. Left to ~QWidget, the
    // children would be deleted only after the members, m_signIns among them, were gone.
    delete m_splitter;
}

// Null for an unknown id, for a module the account may not use and for one that made no sign-in.
// The shell keeps ownership of what it returns.
ModuleSignIn* ShellView::signIn(const QString& moduleId) const {
    for (const auto& [id, signIn] : m_signIns) {
        if (id == moduleId)
            return signIn.get();
    }
    return nullptr;
}

// Filters on each call and keeps the order of m_modules, so the first entry is the one showEvent()
// selects.
QList<const QuorbModule*> ShellView::available() const {
    QList<const QuorbModule*> out;
    for (const QuorbModule* module : m_modules) {
        if (module->available(m_account))
            out.append(module);
    }
    return out;
}

// The sign-out callback tracks the model through a QPointer: called after the model is gone, it
// does nothing.
ModuleContext ShellView::context() const {
    QPointer<AppModel> model = m_model;
    return ModuleContext(&m_model->session(), m_account, m_theme, [model] {
        if (model)
            model->signOut();
    });
}

QWidget* ShellView::makeHeader() {
    auto* header = new QWidget(m_sidebar);
    auto* row = new QHBoxLayout(header);
    // 6 below the window's title area; this window has none of its own, so 18 like the sides.
    row->setContentsMargins(18, 18, 18, 14);
    row->setSpacing(8);
    auto* mark = new QuorbMark(header);
    mark->setFixedSize(18, 18);
    auto* name = new QLabel(QStringLiteral("quorb"), header);
    paintText(name, m_theme.mark, m_theme.ink);
    row->addWidget(mark, 0, Qt::AlignVCenter);
    row->addWidget(name, 0, Qt::AlignVCenter);
    row->addStretch(1);
    header->setAccessibleName(QStringLiteral("quorb"));
    return header;
}

QWidget* ShellView::makeFooter() {
    auto* footer = new Footer(m_theme.edge, m_sidebar);
    auto* stack = new QVBoxLayout(footer);
    stack->setContentsMargins(18, 14, 18, 16);
    stack->setSpacing(14);

    // Module pieces stack above the account button, in the order the sign-ins were made.
    for (const auto& [id, signIn] : m_signIns) {
        for (QWidget* piece : signIn->footer(footer))
            stack->addWidget(piece);
    }

    auto* button = new PlainButton(footer);
    button->setObjectName(QStringLiteral("account"));
    button->setToolTip(QStringLiteral("Account, updates and sign out"));
    // The name comes from the service: one bounded line of it.
    const QString accountName = TextBound::name(m_account.name);
    button->setAccessibleName(QStringLiteral("Account: ") + accountName);
    auto* row = new QHBoxLayout(button);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    m_avatar = new Avatar(accountName, m_account.picture, m_theme, button);
    PlainButton::showOnly(m_avatar);
    auto* name = new ElidedLabel(accountName, button);
    name->setObjectName(QStringLiteral("accountName"));
    paintText(name, m_theme.label, m_theme.ink);
    PlainButton::showOnly(name);
    auto* chevron =
        new SymbolIcon(QStringLiteral("chevron.up.chevron.down"), 10, m_theme.inkSoft, button);
    chevron->setFixedSize(12, 16);
    row->addWidget(m_avatar, 0, Qt::AlignVCenter);
    // Takes all the spare width, which keeps the chevron at the right edge.
    row->addWidget(name, 1, Qt::AlignVCenter);
    row->addWidget(chevron, 0, Qt::AlignVCenter);
    connect(button, &QAbstractButton::clicked, this, &ShellView::showAccountMenu);
    m_accountButton = button;
    stack->addWidget(button);
    return footer;
}

// Built on each call, module rows first and then each section's, as makeList() laid them out.
// Callers that look for the first row switched on therefore find the topmost one.
QList<SidebarRow*> ShellView::rows() const {
    QList<SidebarRow*> out;
    for (const auto& [tag, row] : m_rows)
        out.append(row);
    for (const SidebarSection* section : m_sections)
        out.append(section->rows());
    return out;
}

// Meant to run once, from the constructor: nothing here clears earlier rows or sections, so a
// second call would add them again.
void ShellView::makeList() {
    for (const QuorbModule* module : available()) {
        const QString tag = module->id();
        auto* icon = new SymbolIcon(module->symbol(), 14, m_theme.ink);
        auto* row = new SidebarRow(
            m_selected == tag, 0, [this, tag] { pick(tag); }, icon, module->title(), m_theme,
            m_list);
        m_rows.append({tag, row});
        m_listLayout->addWidget(row);
    }
    for (const auto& [id, signIn] : m_signIns) {
        SidebarSection* section = signIn->sidebar(m_list);
        // A sign-in may have no section; its module is still reachable through the row added
        // above.
        if (!section)
            continue;
        section->setSelected(m_selected);
        connect(section, &SidebarSection::selectRequested, this, &ShellView::pick);
        // A change in a section can give the current tag another detail key, or none.
        // refreshDetail() replaces the view only when the key differs.
        connect(section, &SidebarSection::changed, this, &ShellView::refreshDetail);
        m_sections.append(section);
        m_listLayout->addWidget(section);
    }
    m_listLayout->addStretch(1);
}

// In a window too narrow for both columns the sidebar comes and goes as an overlay and `hidden` is
// left untouched. That choice then holds again when the window widens, unless the overlay is up at
// that moment: fitColumns() takes it as a wish to see the sidebar.
void ShellView::toggleSidebar() {
    Columns next = m_columns;
    if (next.folded)
        next.over = !next.over;
    else
        next.hidden = !next.hidden;
    setColumns(next);
}

// An overlay counts as shown whatever `hidden` says: hidden, folded and over together still mean a
// visible sidebar.
bool ShellView::sidebarShown() const {
    return m_columns.over || (!m_columns.hidden && !m_columns.folded);
}

// Sets the choice for the side-by-side layout only. In a folded window nothing visible changes,
// and an overlay that is up stays up.
void ShellView::setSidebarHidden(bool hidden) {
    Columns next = m_columns;
    next.hidden = hidden;
    setColumns(next);
}

// May be called with no overlay up, as pick() does; the state then stays as it was.
void ShellView::closeOverlay() {
    Columns next = m_columns;
    next.over = false;
    setColumns(next);
}

// A selection that is no module's id, such as a tag only a section knows, gets the general reading
// width, and so does no selection at all.
int ShellView::leastDetailWidth() const {
    for (const QuorbModule* module : available()) {
        if (m_selected == module->id())
            return module->leastDetailWidth();
    }
    return QuorbModule::readingWidth;
}

void ShellView::fitColumns() {
    Columns next = m_columns;
    // With a sidebar of 240, a handle of 1 and a least detail width of 600 the sum is 841: a
    // window of 840 folds, one of 841 does not. The remembered width is used, not the current one,
    // because a folded sidebar has no place in the splitter.
    next.folded = width() < m_sidebarWidth + m_splitter->handleWidth() + leastDetailWidth();
    // Called up, and now with room beside the detail column: it stays, there.
    if (m_columns.over && !next.folded)
        next.hidden = false;
    setColumns(next);
}

// Takes the wanted state, compares it with the present one and applies the difference to parent,
// visibility, sizes and focus. Change the flags through here rather than in m_columns directly, or
// the widgets fall out of step with them.
void ShellView::setColumns(Columns next) {
    // An overlay exists only in a folded window. This also ends one when the window has become
    // wide enough.
    next.over = next.over && next.folded;
    const Columns was = m_columns;
    // Read before m_columns is replaced, since sidebarShown() looks at it.
    const bool wasShown = sidebarShown();
    const bool wasBeside = !was.hidden && !was.folded;
    const bool beside = !next.hidden && !next.folded;
    // Stored before any focus moves. focusDetail() sets off focusChanged, whose handler would
    // otherwise still see the old `over` and call closeOverlay() in the middle of this change.
    m_columns = next;

    // The window's own focus widget, known even while another window is active.
    QPointer<QWidget> focus = window()->focusWidget();
    const bool focusInSidebar = focus && m_sidebar->isAncestorOf(focus);
    // Never left on a control that goes out of sight.
    if (!beside && !next.over && focusInSidebar)
        focusDetail();
    // Remembered only when the overlay opens from outside the sidebar, so that focusDetail() can
    // return there when it closes.
    if (next.over && !was.over && !focusInSidebar)
        m_focusBefore = focus;

    // Laid over the detail column, the sidebar is the shell's own child above the split view.
    if (next.over != (m_sidebar->parentWidget() == this)) {
        // Changing the parent hides the sidebar, and setVisible() below brings it back. Going the
        // other way, index 0 puts it to the left of the detail column again.
        if (next.over)
            m_sidebar->setParent(this);
        else
            m_splitter->insertWidget(0, m_sidebar);
    }
    m_escape->setEnabled(next.over);
    m_scrim->setVisible(next.over);
    m_sidebar->setVisible(beside || next.over);
    if (next.over) {
        placeOverlay();
        // The sidebar is raised last, so it ends up above both the scrim and the split view.
        m_scrim->raise();
        m_sidebar->raise();
    }
    if (beside && (!wasBeside || was.over)) {
        // A window of 1000 with a remembered width of 240 and a handle of 1 gives 240 and 759.
        // Applied only when the sidebar returns beside the detail column; on other resizes the
        // splitter shares out the width itself.
        m_splitter->setSizes(
            {m_sidebarWidth, std::max(0, width() - m_sidebarWidth - m_splitter->handleWidth())});
    }

    if (next.over && !was.over) {
        // Called up: the focus goes to it, on the selected row.
        QWidget* target = nullptr;
        for (SidebarRow* row : rows()) {
            if (!target && row->isOn())
                target = row;
        }
        // With no selected row, the first control that Tab would reach takes the focus.
        if (!target)
            target = ReadingOrder::firstTabStop(m_sidebar);
        if (target)
            target->setFocus(Qt::OtherFocusReason);
    } else if (focusInSidebar && focus && sidebarShown() && window()->focusWidget() != focus) {
        // Moving between the split view and the overlay hid it for a moment.
        focus->setFocus(Qt::OtherFocusReason);
    }
    // A change of `hidden` is announced even when the screen stays the same, as in a folded
    // window, so listeners learn of the choice as well.
    if (sidebarShown() != wasShown || next.hidden != was.hidden)
        emit sidebarChanged();
}

void ShellView::placeOverlay() {
    // One clamped width places both widgets, leaving neither gap nor overlap: with 240 in a window
    // of 700, the scrim starts at 240 and is 460 wide.
    const int sidebarWidth = std::clamp(m_sidebarWidth, sidebarMinimum, sidebarMaximum);
    m_sidebar->setGeometry(0, 0, sidebarWidth, height());
    m_scrim->setGeometry(sidebarWidth, 0, std::max(0, width() - sidebarWidth), height());
}

void ShellView::focusDetail() {
    // The remembered widget counts only while it is still in the detail column and Tab can still
    // reach it. The view may have been swapped since, and then the first control is taken.
    QWidget* target = m_focusBefore;
    if (!target || !m_detail->isAncestorOf(target) || !ReadingOrder::isTabStop(target))
        target = ReadingOrder::firstTabStop(m_detail);
    // A screen with no control yet (still loading) holds the focus itself: Tab goes on from it.
    if (!target)
        target = m_detailView;
    if (target)
        target->setFocus(Qt::OtherFocusReason);
}

// The overlay closes first, even for the tag already selected, where select() returns at once.
// Closing it moves the focus into the detail column, and setDetail() can then pass it on to the
// new view.
void ShellView::pick(const QString& tag) {
    closeOverlay();
    select(tag);
}

void ShellView::select(const QString& tag) {
    if (m_selected == tag)
        return;
    // Set before the three calls below, which all read it.
    m_selected = tag;
    refreshSelection();
    refreshDetail();
    // Modules may need different widths, so a new selection alone can fold the sidebar or unfold
    // it.
    fitColumns();
}

// No selection, or a tag that belongs to a section, switches all the module rows off.
void ShellView::refreshSelection() {
    for (const auto& [tag, row] : m_rows)
        row->setOn(m_selected == tag);
    for (SidebarSection* section : m_sections)
        section->setSelected(m_selected);
}

// Chooses the view in a fixed order: the notice for an account without modules, a section that
// claims the tag, the selected module's root, then the "Pick an app." placeholder. m_detailKey
// names what is on show, so a repeated call with the same outcome keeps the existing view and its
// state.
void ShellView::refreshDetail() {
    const QList<const QuorbModule*> modules = available();
    if (modules.isEmpty()) {
        if (m_detailKey == QLatin1String("none"))
            return;
        auto* view = new QWidget;
        auto* column = new QVBoxLayout(view);
        column->setSpacing(8);
        column->addStretch(1);
        auto* title = new QLabel(QStringLiteral("No apps for ") + TextBound::name(m_account.name) +
                                     QStringLiteral(" yet."),
                                 view);
        paintText(title, m_theme.head, m_theme.ink);
        auto* line =
            new QLabel(QStringLiteral("They appear here when ") + ServiceOrigin::current().host +
                           QStringLiteral(" turns them on for this account."),
                       view);
        paintText(line, m_theme.label, m_theme.inkSoft);
        for (QLabel* label : {title, line}) {
            label->setAlignment(Qt::AlignCenter);
            label->setWordWrap(true);
            column->addWidget(label);
        }
        column->addStretch(1);
        setDetail(QStringLiteral("none"), view, QStringLiteral("quorb"));
        return;
    }
    if (m_selected) {
        for (const SidebarSection* section : m_sections) {
            // An empty key means the section does not know the tag. The first section that does
            // decides, ahead of a module whose id is the same tag.
            const QString key = section->detailKey(*m_selected);
            if (key.isEmpty())
                continue;
            if (m_detailKey != key) {
                // Made without a parent; setDetail() adopts it.
                QWidget* view = section->detailView(*m_selected, nullptr);
                // A section's view names itself; the window says "quorb" when it does not.
                const QString title = view->windowTitle();
                setDetail(key, view, title.isEmpty() ? QStringLiteral("quorb") : title);
            }
            return;
        }
    }
    for (const QuorbModule* module : modules) {
        if (m_selected != module->id())
            continue;
        // The prefix keeps a module's id from being mistaken for the "none" or "pick" placeholder.
        const QString key = QStringLiteral("module:") + module->id();
        if (m_detailKey != key)
            setDetail(key, module->root(context(), nullptr), module->title());
        return;
    }
    // Reached with no selection, or with a tag that neither a section nor an available module
    // claims.
    if (m_detailKey == QLatin1String("pick"))
        return;
    auto* view = new QWidget;
    auto* column = new QVBoxLayout(view);
    auto* pick = new QLabel(QStringLiteral("Pick an app."), view);
    paintText(pick, m_theme.label, m_theme.inkSoft);
    pick->setAlignment(Qt::AlignCenter);
    column->addWidget(pick);
    setDetail(QStringLiteral("pick"), view, QStringLiteral("quorb"));
}

// Takes ownership of `view`, which must not be null, and deletes the one before it. Callers
// compare keys first, because a call with an unchanged key would still throw the old view away.
void ShellView::setDetail(const QString& key, QWidget* view, const QString& title) {
    // A focus inside the view that goes would go with it: the new view's first control takes
    // it, else the selected row.
    const QWidget* focus = window()->focusWidget();
    // Worked out before the deletion, while the old view can still be asked about its descendants.
    const bool hadFocus = m_detailView && focus && m_detailView->isAncestorOf(focus);
    // The old view leaves the layout as it is deleted, so the column holds one view at a time.
    delete m_detailView;
    m_detailKey = key;
    m_detailView = view;
    view->setParent(m_detail);
    m_detail->layout()->addWidget(view);
    // A widget given a new parent is hidden until it is shown again.
    view->show();
    m_windowTitle = title;
    applyWindowTitle();
    if (hadFocus) {
        QWidget* next = ReadingOrder::firstTabStop(view);
        for (SidebarRow* row : rows()) {
            if (!next && row->isOn() && ReadingOrder::isTabStop(row))
                next = row;
        }
        // Never a row out of sight: the view itself, when it has no control yet.
        (next ? next : view)->setFocus(Qt::OtherFocusReason);
    }
}

// Without a parent, window() is the shell itself, so a title set during construction may not reach
// the window it ends up in. showEvent() therefore applies it again.
void ShellView::applyWindowTitle() {
    if (!m_windowTitle.isEmpty())
        window()->setWindowTitle(m_windowTitle);
}

// An empty or invalid URL changes nothing, not even the selection. Otherwise the route gets the
// URL first and Messages is selected after it; without a route, only the selection happens.
void ShellView::openSocial(const QUrl& url) {
    if (url.isEmpty() || !url.isValid())
        return;
    if (m_messagesRoute)
        m_messagesRoute(url);
    select(QStringLiteral("messages"));
}

QList<PopUpMenu::Item> ShellView::accountMenuItems() {
    QList<PopUpMenu::Item> items;
    items.append({QStringLiteral("Signed in as ") + TextBound::name(m_account.username), {}});
    // Without a callback the entry is left out instead of being shown with nothing to do.
    if (m_checkForUpdates)
        items.append({QStringLiteral("Check for Updates…"), m_checkForUpdates});
    items.append({QStringLiteral("-"), {}});
    QPointer<AppModel> model = m_model;
    items.append({QStringLiteral("Sign Out"), [model] {
                      if (model)
                          model->signOut();
                  }});
    return items;
}

void ShellView::showAccountMenu() {
    // Opened from the keyboard, it rises from the button at the sidebar's foot.
    m_accountMenu.show(accountMenuItems(), m_accountButton, true);
}

void ShellView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for instance when a minimised window is
    // restored. hideEvent() skips them too, so the sections stay active while the window is
    // minimised.
    if (event->spontaneous())
        return;
    const QList<const QuorbModule*> modules = available();
    // Only when nothing is selected yet: a choice made earlier survives hiding and showing the
    // shell.
    if (!m_selected && !modules.isEmpty())
        select(modules.first()->id());
    applyWindowTitle();
    setSectionsActive(true);
}

void ShellView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitColumns();
    if (m_columns.over)
        placeOverlay();
}

void ShellView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        setSectionsActive(false);
}

// The same value may arrive twice in a row, for example false from hideEvent() and again from the
// destructor, so a section's setActive() has to put up with repeats.
void ShellView::setSectionsActive(bool active) {
    for (SidebarSection* section : m_sections)
        section->setActive(active);
}

} // namespace quorb
