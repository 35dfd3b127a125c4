// New script
"use strict";
