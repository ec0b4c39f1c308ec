// The toolbox's public interface: include this one header.
#pragma once

#include "engine/lifecycle.h"
#include "engine/locks.h"
#include "engine/messages.h"
#include "engine/records.h"
#include "engine/startup.h"
#include "engine/status.h"
#include "engine/types.h"
#include "engine/variable_records.h"
#include "index/key.h"
#include "index/keys.h"
#include "index/verify.h"
#include "maintenance/rebuild.h"
