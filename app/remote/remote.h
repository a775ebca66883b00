#pragma once
// The remote control of recordings as the window sees it: the state of a recording an assistant
// asked for, and the handler of the listener's requests with its queue.
#include "app/remote/asked.h"
#include "app/remote/handle.h"
#include "app/remote/request.h"
