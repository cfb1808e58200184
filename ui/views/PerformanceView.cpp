#include "ui/views/PerformanceView.h"

void PerformanceView::noteOn (int, bool) {}
void PerformanceView::noteOff (int, bool) {}
void PerformanceView::pitchWheelMoved (float) {}
void PerformanceView::modWheelMoved (float) {}
