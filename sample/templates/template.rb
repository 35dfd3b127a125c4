#!/usr/bin/env ruby
# New script
