// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Paints a laid-out trajectory figure with a painter.

#include <QFont>
#include <string_view>

#include "components/FigurePlan.h"
#include "components/MegaFigureModel.h"

class QPainter;

// Draws plan's shapes in order with font for the texts.
void PaintFigurePlan(QPainter& p, const TFigurePlan& plan, const QFont& font);

// A text measure for TMegaFigureModel that uses font's metrics.
std::function<TFigureTextSize(std::string_view)> FigureTextMeasure(const QFont& font);
