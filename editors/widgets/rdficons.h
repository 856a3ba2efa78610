#pragma once
// The pictures of the schedule tree's nodes, drawn here: 0 the sign screen,
// 1 an image task, 2 a text task, 3 an animation task, 4 an image frame,
// 5 a text page, 6 an animation frame, 7 a sequence (TRdfNode::ImageIndex).
#include <QIcon>

constexpr int RdfIconCount = 8;

// The picture of that index; an empty icon outside 0 to 7.
QIcon RdfNodeIcon(int index);
