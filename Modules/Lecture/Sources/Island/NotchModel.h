/*
 * Holds the state shared by the island's controller and its view, with a getter and a setter for
 * each field. Setters that announce send `changed` at once, so a caller that alters several fields
 * makes the view react to each step in turn. The motion is stored silently and read by the view
 * while it handles `changed`; it therefore has to be set before the field whose change it should
 * animate.
 */
#pragma once

#include "IslandPhase.h"

#include <QObject>
#include <QSizeF>
#include <QString>

namespace quorb::lecture {

// Everything the island shows. The controller writes it and the view redraws from it; `changed`
// fires after any field that really changed, the narrower signals for the view's observers.
class NotchModel : public QObject {
    Q_OBJECT
public:
    // How the view should move to the new sizes: picked by the controller with each change.
    enum class Motion { none, opening, closing, growing };

    using QObject::QObject;

    IslandPhase phase() const { return phase_; }
    QSizeF islandSize() const { return islandSize_; }
    const QString& question() const { return question_; }
    const QString& answer() const { return answer_; }
    const QString& askedBy() const { return askedBy_; }
    bool dimmed() const { return dimmed_; }
    int answerArrival() const { return answerArrival_; }
    bool answerFinal() const { return answerFinal_; }
    bool dropping() const { return dropping_; }
    bool dropTargeted() const { return dropTargeted_; }
    const QString& peekMessage() const { return peekMessage_; }
    const QString& inputText() const { return inputText_; }
    int focusRequest() const { return focusRequest_; }
    bool hasNotch() const { return hasNotch_; }
    double notchWidth() const { return notchWidth_; }
    double notchHeight() const { return notchHeight_; }
    double expandedWidth() const { return expandedWidth_; }
    double contentHeight() const { return contentHeight_; }
    // Not announced: the height the view last measured for its content.
    double pillHeight() const { return pillHeight_; }
    Motion motion() const { return motion_; }

    void setPhase(IslandPhase value);
    void setIslandSize(QSizeF value);
    void setQuestion(const QString& value);
    void setAnswer(const QString& value);
    void setAskedBy(const QString& value);
    void setDimmed(bool value);
    void setAnswerArrival(int value);
    void setAnswerFinal(bool value);
    void setDropping(bool value);
    void setDropTargeted(bool value);
    void setPeekMessage(const QString& value);
    void setInputText(const QString& value);
    void setFocusRequest(int value);
    void setHasNotch(bool value);
    void setNotchWidth(double value);
    void setNotchHeight(double value);
    void setExpandedWidth(double value);
    void setContentHeight(double value);
    // Silent on purpose of order: the view calls this while it handles `changed`, and another
    // signal from here would start that handler again.
    void setPillHeight(double value) { pillHeight_ = value; }
    void setMotion(Motion value) { motion_ = value; }

signals:
    void changed();
    void answerArrivalChanged();
    // Sent in both directions; the view draws its line and speaks the answer on true, and clears
    // the line on false.
    void answerFinalChanged(bool final);
    void focusRequested();
    void inputTextChanged(const QString& text);

private:
    // Defined in NotchModel.cpp, so it can be used only from there.
    template <typename T> bool assign(T& field, const T& value);

    IslandPhase phase_ = IslandPhase::idle;
    QSizeF islandSize_{0, 0};
    QString question_;
    QString answer_;
    QString askedBy_;
    bool dimmed_ = false;
    // The number itself is not shown; a change of it makes the view take back the line under the
    // answer.
    int answerArrival_ = 0;
    bool answerFinal_ = false;
    bool dropping_ = false;
    bool dropTargeted_ = false;
    QString peekMessage_;
    // Written by the view's field as the user types, and copied back into the field when set from
    // elsewhere.
    QString inputText_;
    int focusRequest_ = 0;
    bool hasNotch_ = false;
    double notchWidth_ = 0;
    double notchHeight_ = 0;
    double expandedWidth_ = 440;
    // The computed height, which islandSize() in NotchLayout uses; `pillHeight_` is what the view
    // measured.
    double contentHeight_ = 0;
    double pillHeight_ = 0;
    Motion motion_ = Motion::none;
};

} // namespace quorb::lecture
