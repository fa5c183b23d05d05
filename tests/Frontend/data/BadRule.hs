module BadRule where

import Theory.Prelude

bad :: Inference
bad = undefined
