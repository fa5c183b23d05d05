module Unclosed where

import Theory.Prelude

{-*** CLAUSES
p 1
