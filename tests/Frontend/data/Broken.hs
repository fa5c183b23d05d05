module Broken where

import Theory.Prelude

wrong = 'a' && True
