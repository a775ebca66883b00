#pragma once
// Everything a screen uses: markup, components, hooks, signals, tasks, channels and scripts.
#include "ui/callback.h"
#include "ui/channel.h"
#include "ui/hooks.h"
#include "ui/html.h"
#include "ui/node.h"
#include "ui/script.h"
#include "ui/signal.h"
#include "ui/task.h"
