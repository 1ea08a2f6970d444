// Merging readings of one page made from differently prepared copies.
#include <QtTest>

#include "reading/uReadingMerge.h"
#include "uLineReadings.h"

// QtTest keeps column values in QVariant, so addColumn and QFETCH need this type declared to the
// meta-type system before they are used.
Q_DECLARE_METATYPE(std::vector<TPageReading>)

class TReadingMergeTest : public QObject {
    Q_OBJECT

private slots:
    void merge_data() {
        // A page is its lines and then its own confidence. A line is its text, its confidence and
        // its box; where the box is written out, it is left, top, right, bottom. The third
        // argument of Line() puts a line at a height, so 0 and 40 are separate lines and equal
        // values are readings of the same one.
        QTest::addColumn<std::vector<TPageReading>>("readings");
        QTest::addColumn<QString>("expected");

        // No pages and a page without lines both give an empty text, without even a line break.
        QTest::newRow("nothing read") << std::vector<TPageReading>{} << QString();
        QTest::newRow("a page without lines") << std::vector<TPageReading>{{{}, 0}} << QString();
        // Each line of the result ends with a line break, the last one too.
        QTest::newRow("one reading as it is")
            << std::vector<TPageReading>{{{Line("AST 25", 90, 0), Line("ALT 42", 80, 40)}, 85}}
            << QStringLiteral("AST 25\nALT 42\n");
        // The choice is made per line, not per page: AST comes from the first page (95 against 60)
        // and ALT from the second (90 against 40).
        QTest::newRow("each line from the surer reading")
            << std::vector<TPageReading>{{{Line("AST 25", 95, 0), Line("ALT 4Z", 40, 40)}, 70},
                                         {{Line("A5T 25", 60, 0), Line("ALT 42", 90, 40)}, 75}}
            << QStringLiteral("AST 25\nALT 42\n");
        // Neither 81 nor 83 would beat 90 alone, but together they do. The double blank in the
        // second reading does not stop it from agreeing with the first.
        QTest::newRow("two readings agreeing outvote a surer third")
            << std::vector<TPageReading>{{{Line("HbA1c 6.4 %", 81, 0)}, 85},
                                         {{Line("HbA1c  6.4 %", 83, 0)}, 87},
                                         {{Line("HbA1c 64 %", 90, 0)}, 89}}
            << QStringLiteral("HbA1c 6.4 %\n");
        // No reading has the whole result. The 1 comes from the first and third, the point from
        // the second and third, and the 。 that only the third saw is outvoted.
        QTest::newRow("characters vote, each reading with its confidence")
            << std::vector<TPageReading>{{{Line("HbA1c 56 %", 90, 0)}, 90},
                                         {{Line("HbAlc 5.6 %", 80, 0)}, 80},
                                         {{Line("HbA1c 5.6 。%", 70, 0)}, 70}}
            << QStringLiteral("HbA1c 5.6 %\n");
        // Here the majority loses: two readings have 12S or iCS and S.8, yet the digits of the
        // third stand, as does the 1 in 315 against two brackets. Letters outside numbers, as in
        // mg/dL, are untouched.
        QTest::newRow("a digit other readings saw beats a letter inside a number")
            << std::vector<TPageReading>{{{Line("LDL 12S mg/dL S.8 3]5", 87, 0)}, 87},
                                         {{Line("LDL iCS mg/dL S.8 3]5", 73, 0)}, 73},
                                         {{Line("LDL 128 mg/dL 5.8 315", 88, 0)}, 60}}
            << QStringLiteral("LDL 128 mg/dL 5.8 315\n");
        // The counterpart to the row above: 812 and 11.55 come from one reading at 30 against 90
        // and 85, too little to change B12 or the unit s.
        QTest::newRow("one unsure reading of a digit does not turn a letter")
            << std::vector<TPageReading>{{{Line("B12 400 PT 11.5s", 90, 0)}, 90},
                                         {{Line("B12 400 PT 11.5s", 85, 0)}, 85},
                                         {{Line("812 400 PT 11.55", 30, 0)}, 30}}
            << QStringLiteral("B12 400 PT 11.5s\n");
        // One reading of three is enough to restore 0.84, because 084 is no ordinary number. 0123
        // begins with a zero as well but stays, since no reading saw a point in it.
        QTest::newRow("a point lost after a leading zero, by most readings")
            << std::vector<TPageReading>{{{Line("Cr 084 mg/dL ID 0123", 90, 0)}, 90},
                                         {{Line("Cr 084 mg/dL ID 0123", 85, 0)}, 85},
                                         {{Line("Cr 0.84 mg/dL ID 0123", 60, 0)}, 60}}
            << QStringLiteral("Cr 0.84 mg/dL ID 0123\n");
        // The confidences are those of the row before, 90, 85 and 60, and again only one reading
        // has the point. Inside a date it is not taken, so a rule for lost points must look at
        // what surrounds the number.
        QTest::newRow("a speck read as a point inside a date is outvoted")
            << std::vector<TPageReading>{{{Line("採血日 2024/08/05", 90, 0)}, 90},
                                         {{Line("採血日 2024/08/05", 85, 0)}, 85},
                                         {{Line("採血日 2024/0.8/05", 60, 0)}, 60}}
            << QStringLiteral("採血日 2024/08/05\n");
        // A single reading at 60 turns the winning plus into ±, while the second bracket, a minus
        // in every reading, stays as it is.
        QTest::newRow("a plus-minus sign some reading saw")
            << std::vector<TPageReading>{{{Line("尿蛋白 (+) (-)", 90, 0)}, 90},
                                         {{Line("尿蛋白 (+) (-)", 85, 0)}, 85},
                                         {{Line("尿蛋白 (±) (-)", 60, 0)}, 60}}
            << QStringLiteral("尿蛋白 (±) (-)\n");
        // Unlike in the row before, the vote went to the minus. One ± at 30 does not overturn it,
        // so a negative result cannot become a doubtful one this way.
        QTest::newRow("a plus-minus sign against a negative that won")
            << std::vector<TPageReading>{{{Line("尿蛋白 (-) (-)", 90, 0)}, 90},
                                         {{Line("尿蛋白 (-) (-)", 85, 0)}, 85},
                                         {{Line("尿蛋白 (+) (-)", 40, 0)}, 40},
                                         {{Line("尿蛋白 (±) (-)", 30, 0)}, 30}}
            << QStringLiteral("尿蛋白 (-) (-)\n");
        // The second reading took both rules for ones and made 35 into 1351. A digit read in the
        // place of a stroke is not enough at the edge of a number, though it is inside one, as 3]5
        // shows above.
        QTest::newRow("a stroke at a number's edge may be a table rule")
            << std::vector<TPageReading>{{{Line("AST |35| U/L", 90, 0)}, 90},
                                         {{Line("AST 1351 U/L", 85, 0)}, 40}}
            << QStringLiteral("AST |35| U/L\n");
        // The third reading has digits in T5H and 1U/L too, but those places belong to words. Only
        // the O that follows the 5 is part of a number and becomes 0.
        QTest::newRow("letters of names and units stay")
            << std::vector<TPageReading>{{{Line("TSH 2.5 IU/L 5O", 90, 0)}, 90},
                                         {{Line("TSH 2.5 IU/L 5O", 85, 0)}, 85},
                                         {{Line("T5H 2.5 1U/L 50", 60, 0)}, 60}}
            << QStringLiteral("TSH 2.5 IU/L 50\n");
        // The S looks misplaced in a number, but the other reading has nothing there. A digit is
        // never made up from the letter's shape alone.
        QTest::newRow("without a digit read there the letter stays")
            << std::vector<TPageReading>{{{Line("LDL 12S", 90, 0)}, 90},
                                         {{Line("LDL 12", 85, 0)}, 85}}
            << QStringLiteral("LDL 12S\n");
        // The widths of the gaps are not copied: 6 and 2, 1 and 1, 3 and 3 blanks come out as four
        // each. 糖 wins with 80 and 70 against the surer 精 at 85.
        QTest::newRow("column gaps and Japanese")
            << std::vector<TPageReading>{{{Line("血糖      112  mg/dL", 80, 0)}, 80},
                                         {{Line("血精 112 mg/dL", 85, 0)}, 85},
                                         {{Line("血糖   112   mg/dL", 70, 0)}, 70}}
            << QStringLiteral("血糖    112    mg/dL\n");
        // The extra arguments shift the second box slightly, and it still counts as the same line.
        // Its own confidence of 90 beats 50 although its page is the less sure one, 40 against 50.
        QTest::newRow("a box a few pixels off is the same line")
            << std::vector<TPageReading>{{{Line("HbAlc 6.4", 50, 0)}, 50},
                                         {{Line("HbA1c 6.4", 90, 2, 6)}, 40}}
            << QStringLiteral("HbA1c 6.4\n");
        // The second page's line lies at 20, halfway between those at 0 and 40. Even at 99 it
        // neither replaces AST nor appears as a third line.
        QTest::newRow("a line elsewhere is not taken")
            << std::vector<TPageReading>{{{Line("AST 25", 60, 0), Line("BS 98", 60, 40)}, 60},
                                         {{Line("BS 98", 99, 20)}, 50}}
            << QStringLiteral("AST 25\nBS 98\n");
        // The second page has the line in two boxes, 10 to 200 and 210 to 410 across. Each is
        // surer than the whole line, 99 against 60, but taking either would lose the other half,
        // and neither is added as a line of its own.
        QTest::newRow("half a line is not the line")
            << std::vector<TPageReading>{{{Line("TG 180 mg/dL 30-149 H", 60, 0)}, 60},
                                         {{{"TG 180", 99, 10, 0, 200, 30},
                                           {"mg/dL 30-149 H", 99, 210, 0, 410, 30}},
                                          50}}
            << QStringLiteral("TG 180 mg/dL 30-149 H\n");
        // A tilted photo: each line's box takes in much of the next one's height. The other
        // readings missed AST; their ALT line is ALT's, not AST's, however much it overlaps.
        QTest::newRow("a neighbour's line is not taken for a line it overlaps")
            << std::vector<TPageReading>{{{{"AST 25 U/L", 70, 10, 0, 410, 40},
                                           {"ALT 42 U/L", 70, 10, 12, 410, 52}},
                                          90},
                                         {{{"ALT 42 U/L", 90, 10, 12, 410, 52}}, 80},
                                         {{{"ALT 42 U/L", 90, 10, 13, 410, 53}}, 80}}
            << QStringLiteral("AST 25 U/L\nALT 42 U/L\n");
        // The other reading's lower line is BS's best match, but BS's own line covers it better
        // still: it goes on to the line it covers next best instead of voting nowhere.
        QTest::newRow("a line taken by a closer match votes on its next best")
            << std::vector<TPageReading>{{{{"AST 2S U/L", 60, 10, 0, 410, 40},
                                           {"BS 98 mg/dL", 60, 10, 20, 410, 60}},
                                          90},
                                         {{{"AST 25 U/L", 80, 10, 12, 410, 52},
                                           {"BS 98 mg/dL", 80, 10, 20, 410, 60}},
                                          80},
                                         {{{"AST 25 U/L", 80, 10, 12, 410, 52}}, 80}}
            << QStringLiteral("AST 25 U/L\nBS 98 mg/dL\n");
        // A face whose zeros read as 9: the lines that told their 9s apart vote with the zeros
        // their ink shows; the surest one, which could not tell, is left out of the vote, even
        // for its other characters.
        QTest::newRow("zeros from the ink, unclear lines left out")
            << std::vector<
                   TPageReading>{{{ZerosSeen(Line("CRP 9.21 mg/dL", 95, 0), "")}, 95},
                                 {{ZerosSeen(Line("CRP 9.21 mg/dL", 70, 0), "CRP 0.21 mg/dL")}, 70},
                                 {{ZerosSeen(Line("CRP 9.21 mg/dL", 60, 0), "CRP 0.21 mg/dL")}, 60}}
            << QStringLiteral("CRP 0.21 mg/dL\n");
        // Line by line: the first line has two clear readings, the second only one, and so is
        // voted on as read; a lone clear reading is no vote.
        QTest::newRow("two clear readings of a line are needed")
            << std::vector<TPageReading>{{{ZerosSeen(Line("CRP 9.21", 90, 0), ""),
                                           ZerosSeen(Line("TP 7.9", 90, 40), "")},
                                          90},
                                         {{ZerosSeen(Line("CRP 9.21", 80, 0), "CRP 0.21"),
                                           ZerosSeen(Line("TP 7.9", 80, 40), "TP 7.0")},
                                          80},
                                         {{ZerosSeen(Line("CRP 9.21", 70, 0), "CRP 0.21"),
                                           ZerosSeen(Line("TP 7.9", 70, 40), "")},
                                          70}}
            << QStringLiteral("CRP 0.21\nTP 7.9\n");
        // Where no reading saw a zero in a 6 or a 9, an unclear one is an ordinary reading.
        QTest::newRow("unclear lines vote on a face without such zeros")
            << std::vector<TPageReading>{{{ZerosSeen(Line("Hb 16.9", 90, 0), "")}, 90},
                                         {{Line("Hb 16.9", 60, 0)}, 60},
                                         {{Line("Hb 16.8", 70, 0)}, 70}}
            << QStringLiteral("Hb 16.9\n");
        // A blurred 8 comes closer to a zero than a 6 or 9 does: without a 6 or 9 read as a zero
        // on the page, zeros seen only in 8s are not taken.
        QTest::newRow("zeros seen only in 8s are no sign of the face")
            << std::vector<TPageReading>{{{EightSeen(Line("AST 38", 90, 0), "AST 30")}, 90},
                                         {{EightSeen(Line("AST 38", 80, 0), "AST 30")}, 80}}
            << QStringLiteral("AST 38\n");
        // Both first lines have confidence 50, so the page decides: 80 against 30. The surer page
        // also supplies the line c, which the other page lacks.
        QTest::newRow("the order and lines of the surest page")
            << std::vector<TPageReading>{{{Line("a", 50, 0)}, 30},
                                         {{Line("b", 50, 0), Line("c", 50, 40)}, 80}}
            << QStringLiteral("b\nc\n");
    }

    void merge() {
        QFETCH(std::vector<TPageReading>, readings);
        QFETCH(QString, expected);
        // The whole text is compared, so the order of lines, the blanks and the last line break
        // all count.
        QCOMPARE(QString::fromStdString(MergeReadings(readings)), expected);
    }

    // What staff are handed: Japanese without the engine's blanks, digits as digits.
    void tidy_data() {
        QTest::addColumn<QString>("read");
        QTest::addColumn<QString>("expected");
        // Only blanks with Japanese on both sides go. The one between 糖 and 98 stays, since it
        // parts a name from its value, and so does the line break.
        QTest::newRow("blanks between Japanese characters")
            << QStringLiteral("血 糖 98 mg/dL\n総 コ レ ス テ ロ ー ル 210")
            << QStringLiteral("血糖 98 mg/dL\n総コレステロール 210");
        QTest::newRow("blanks beside Latin and digits stay")
            << QStringLiteral("AST 25 U/L 13 - 30") << QStringLiteral("AST 25 U/L 13 - 30");
        // A circled number gives all its digits: ⑳②④ is 20, 2 and 4, so 2024. Circled and plain
        // digits may be mixed, as in ②0, and a point between them is kept.
        QTest::newRow("circled digits of a date and a value")
            << QStringLiteral("報告日 ⑳②④/①①/②0\nγ-GTP ②② U/L Cr 0.⑦① mg/dL")
            << QStringLiteral("報告日 2024/11/20\nγ-GTP 22 U/L Cr 0.71 mg/dL");
        // Two-digit forms must give two digits and the zeros must not be lost: ⓪⑩⑪⑳ gives 0, 10,
        // 11, 20, the start of the expected text, and the closing ⓿ gives its last 0.
        QTest::newRow("every circled form")
            << QStringLiteral("⓪⑩⑪⑳⓫⓴⓵⓾❶❿➀➉➊➓⓿") << QStringLiteral("010112011201101101101100");
    }
    void tidy() {
        QFETCH(QString, read);
        QFETCH(QString, expected);
        // Unlike MergeReadings, the result here has no line break at its end when the text read
        // has none.
        QCOMPARE(QString::fromStdString(TidyReading(read.toStdString())), expected);
    }
};

QTEST_MAIN(TReadingMergeTest)
#include "tReadingMerge.moc"
