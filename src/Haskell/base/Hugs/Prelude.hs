-- The list monad's bind and unit as plain list functions. List comprehensions are
-- translated into them, and chains of them print as comprehensions again; do-blocks
-- use the Prelude's class methods instead. Not meant for theories.
module Hugs.Prelude ((>>=), return) where

import Prelude ((++))

infixl 1 >>=

(>>=) :: [a] -> (a -> [b]) -> [b]
[] >>= _ = []
(x : xs) >>= f = f x ++ (xs >>= f)

return :: a -> [a]
return x = [x]
